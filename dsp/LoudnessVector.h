#pragma once

#include "dsp/Qrxf.h"

#include <cstring>
#include <new>
#include <type_traits>

namespace qMetering
{
/** Owning array of the loudness meters, from the library allocator (aligned for the
    processor level). Not copyable. Thread: belongs to one thread. */
template <typename T>
class Vector
{
    static_assert (std::is_trivially_copyable_v<T>, "Vector holds plain values");

public:
    /** A non-owning view over values of another array. */
    class Section
    {
    public:
        Section() = default;
        Section (T* dataToView, int sizeToView) noexcept
            : data (dataToView)
            , size (sizeToView)
        {
        }
        virtual ~Section() = default;

        T* getData() const noexcept { return data; }
        int getSize() const noexcept { return size; }
        T& operator[] (int i) const noexcept { return data[i]; }

    private:
        T* data = nullptr;
        int size = 0;
    };

    Vector() = default;
    ~Vector() { clear(); }
    Vector (const Vector&) = delete;
    Vector& operator= (const Vector&) = delete;

    /** Frees the values (when owned) and leaves the vector empty. */
    void clear() noexcept
    {
        if (owned)
            qrxfFree (data);

        data = nullptr;
        size = 0;
        owned = false;
    }

    /** Clears, then for n > 0 allocates n values, zeroed when asked.
        Throws std::bad_alloc; the vector is then empty. */
    void resize (int n, bool zero = true)
    {
        clear();

        if (n <= 0)
            return;

        data = static_cast<T*> (qrxfAlloc (sizeof (T) * static_cast<std::size_t> (n), 32));
        owned = true;
        size = n;

        if (zero)
            std::memset (static_cast<void*> (data), 0, sizeof (T) * static_cast<std::size_t> (n));
    }

    /** Makes room for n values, keeping the first min(size, n) (the others are not set);
        n <= 0 clears. Throws std::bad_alloc; the vector is then unchanged. */
    void reallocate (int n)
    {
        if (n <= 0)
        {
            clear();
            return;
        }

        auto* fresh = static_cast<T*> (qrxfAlloc (sizeof (T) * static_cast<std::size_t> (n), 32));
        const int kept = size < n ? size : n;

        if (kept > 0)
            std::memcpy (static_cast<void*> (fresh), static_cast<const void*> (data), sizeof (T) * static_cast<std::size_t> (kept));

        clear();
        data = fresh;
        owned = true;
        size = n;
    }

    T* getData() const noexcept { return data; }
    int getSize() const noexcept { return size; }
    T& operator[] (int i) const noexcept { return data[i]; }

private:
    int size = 0;
    T* data = nullptr;
    bool owned = false;
};
} // namespace qMetering
