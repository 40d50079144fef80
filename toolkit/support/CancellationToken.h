#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace quorix
{
namespace detail
{
    /** State shared by a source and its tokens: the cancel flag and the count of active
        tokens. The count and the idle state change together under one lock, so a waiter
        can never see "idle" while a token is active. Thread: any. */
    class CancellationTokenSourceContext : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<CancellationTokenSourceContext>;

        CancellationTokenSourceContext();
        ~CancellationTokenSourceContext() override;

        /** One more active token. */
        void addToken();
        /** One token fewer (never below 0); wakes the waiters when none is left. */
        void removeToken();
        /** Blocks until no token is active. */
        void waitUntilIdle();
        /** Forgets every active token and wakes every waiter. */
        void releaseAll();

        std::atomic<bool> cancelled{false};

    private:
        std::mutex lock;
        std::condition_variable idleChanged;
        int activeTokens = 0;
    };
} // namespace detail

/** Handed to one piece of work: lets it see whether its owner wants it to stop, and tell
    the owner (done) that it has finished. Copies of a token share its registration: the
    first done on any of them ends it, later ones do nothing.

    Destroying a token does not count as done. Thread: any. */
class CancellationToken
{
public:
    /** A token that belongs to no source: never cancelled, done does nothing. */
    CancellationToken();
    ~CancellationToken();

    /** @returns true once the source has been asked to cancel (false without a source or
                 after the source has been destroyed). */
    bool isCancelled() const;

    /** A further active token of the same source, for a sub-task; an empty token when this
        one has no source. */
    CancellationToken getToken() const;

    /** Reports the work finished. The first call on this token (or a copy) counts; later
        calls do nothing. The token can still be asked isCancelled afterwards. */
    void done();

private:
    explicit CancellationToken (detail::CancellationTokenSourceContext::Ptr context);
    friend class CancellationTokenSource;

    detail::CancellationTokenSourceContext::Ptr context;
    std::shared_ptr<std::atomic<bool>> isDone; // shared by copies; null without a source
};

/** Owned by whoever starts work on other threads: hands each piece of work a token, asks
    them all to stop with cancel, and waits until every token handed out is done.

    Destroying the source wakes every waiter and clears the cancel flag; tokens still alive
    keep the shared state. Thread: any; waitUntilIdle blocks its caller. */
class CancellationTokenSource
{
public:
    CancellationTokenSource();
    ~CancellationTokenSource();

    /** Asks every token's work to stop; the work decides when to call done. */
    void cancel();
    bool isCancelled() const;

    /** A new active token; it stays active until its done. */
    CancellationToken getToken() const;

    /** Blocks until no token handed out is active (returns at once when none is). A token
        that is never done keeps this waiting. */
    void waitUntilIdle() const;

private:
    detail::CancellationTokenSourceContext::Ptr context;

    JUCE_DECLARE_NON_COPYABLE (CancellationTokenSource)
};
} // namespace quorix
