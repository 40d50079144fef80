#include "toolkit/support/CancellationToken.h"

namespace quorix
{
namespace detail
{
    CancellationTokenSourceContext::CancellationTokenSourceContext() = default;
    CancellationTokenSourceContext::~CancellationTokenSourceContext() = default;

    void CancellationTokenSourceContext::addToken()
    {
        const std::lock_guard<std::mutex> guard (lock);
        ++activeTokens;
    }

    void CancellationTokenSourceContext::removeToken()
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (activeTokens > 0)
            --activeTokens;

        if (activeTokens == 0)
            idleChanged.notify_all();
    }

    void CancellationTokenSourceContext::waitUntilIdle()
    {
        std::unique_lock<std::mutex> guard (lock);
        idleChanged.wait (guard, [this]
                          { return activeTokens == 0; });
    }

    void CancellationTokenSourceContext::releaseAll()
    {
        const std::lock_guard<std::mutex> guard (lock);
        activeTokens = 0;
        idleChanged.notify_all();
    }
} // namespace detail

CancellationToken::CancellationToken() = default;
CancellationToken::~CancellationToken() = default;

CancellationToken::CancellationToken (detail::CancellationTokenSourceContext::Ptr contextToUse)
    : context (std::move (contextToUse))
    , isDone (std::make_shared<std::atomic<bool>> (false))
{
}

bool CancellationToken::isCancelled() const { return context != nullptr && context->cancelled.load(); }

CancellationToken CancellationToken::getToken() const
{
    if (context == nullptr)
        return {};

    CancellationToken token (context);
    context->addToken();
    return token;
}

void CancellationToken::done()
{
    // Counted once per token object: a repeated done must not release another task's count.
    if (context != nullptr && isDone != nullptr && !isDone->exchange (true))
        context->removeToken();
}

CancellationTokenSource::CancellationTokenSource()
    : context (new detail::CancellationTokenSourceContext())
{
}

CancellationTokenSource::~CancellationTokenSource()
{
    context->cancelled = false;
    context->releaseAll();
}

void CancellationTokenSource::cancel() { context->cancelled.exchange (true); }

bool CancellationTokenSource::isCancelled() const { return context->cancelled.load(); }

CancellationToken CancellationTokenSource::getToken() const
{
    CancellationToken token (context);
    context->addToken();
    return token;
}

void CancellationTokenSource::waitUntilIdle() const { context->waitUntilIdle(); }
} // namespace quorix
