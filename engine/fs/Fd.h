#pragma once

#include <string>

/** One open file descriptor, owned: closed when the object ends, unless released first.
    Move-only, so that a descriptor has exactly one owner and is closed exactly once.
    Thread: an object is used by one thread at a time; close() is async-signal-safe. */
class Fd
{
public:
    Fd() noexcept = default;

    /** Takes ownership of fd (-1 for none). */
    explicit Fd (int fd) noexcept
        : descriptor (fd)
    {
    }

    ~Fd();

    Fd (Fd&& other) noexcept;
    Fd& operator= (Fd&& other) noexcept;
    Fd (const Fd&) = delete;
    Fd& operator= (const Fd&) = delete;

    /** The descriptor, still owned by this object; -1 when none. */
    int get() const noexcept { return descriptor; }

    bool isOpen() const noexcept { return descriptor >= 0; }
    explicit operator bool() const noexcept { return isOpen(); }

    /** Gives the descriptor up without closing it; the caller owns it. */
    [[nodiscard]] int release() noexcept;

    /** Closes now. A file written through the descriptor may report here what the disk did
        with it (EIO, ENOSPC of a share), so a writer checks it.
        @returns 0, or the errno of close (2); 0 when nothing was open. The descriptor is
                 gone either way (Linux frees it even when close fails: never retried). */
    int close() noexcept;

    /** Closes what was held (its error dropped) and takes fd instead. */
    void reset (int fd = -1) noexcept;

    /** The name through which the kernel reaches the open file: "/proc/self/fd/N". A call
        on this name reaches the very file or folder held, never a path looked up again. */
    std::string procPath() const { return procPathOf (descriptor); }

    /** As procPath(), for a descriptor owned elsewhere. */
    static std::string procPathOf (int fd);

private:
    int descriptor = -1;
};
