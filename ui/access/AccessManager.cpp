#include "ui/access/AccessManager.h"

#include "ui/InterfaceConstants.h"
#include "ui/access/AdministratorDialog.h"
#include "ui/dialogs/OverlayHost.h"

#include <juce_cryptography/juce_cryptography.h>

#include <memory>

namespace sonorell
{
namespace
{
    constexpr int saltSize = 16;

    juce::AttributedString makeMessage (const juce::String& dimmedRun, const juce::String& brightRun)
    {
        juce::AttributedString text;
        text.setJustification (juce::Justification::centred);
        text.setLineSpacing (5.0f);
        text.setWordWrap (juce::AttributedString::byWord);
        text.append (dimmedRun, TextStyles::light15Dimmed.getFont(), juce::Colour (TextStyles::light15Dimmed.colour));
        text.append (brightRun, TextStyles::light15Bright.getFont(), juce::Colour (TextStyles::light15Bright.colour));
        return text;
    }

    void postMessage (const juce::String& title, const juce::String& message)
    {
        juce::MessageManager::callAsync ([title, message]
                                         {
            if (auto* host = findOverlayHost())
                host->showOverlay (createMessageDialog ({DialogMessage::warning, title, message})); });
    }

    /** Runs a callback at most once, whoever asks first. */
    struct Once
    {
        explicit Once (std::function<void()> f)
            : callback (std::move (f))
        {
        }

        void operator()()
        {
            if (callback)
                std::exchange (callback, nullptr)();
        }

        std::function<void()> callback;
    };

    /** The end of one run of the new-password dialogs, reported once: a stored password,
        or false for every other end, a dialog replaced in the overlay unanswered included. */
    struct NewPasswordOutcome
    {
        AccessManager::AccessCallback onResult;
        bool reported = false;
        bool secondAsked = false;

        void report (bool stored)
        {
            if (std::exchange (reported, true))
                return;
            if (onResult)
                onResult (stored);
        }
    };

    /** The second new-password dialog: the same text again. */
    void askAgain (AccessManager& manager, const juce::String& firstText, std::shared_ptr<NewPasswordOutcome> outcome)
    {
        auto* host = findOverlayHost();
        if (host == nullptr)
        {
            outcome->report (false);
            return;
        }

        auto second = std::make_unique<AdministratorDialog> (
            makeMessage ("Please enter password", " again!"),
            [&manager, firstText, outcome] (const juce::String& secondText, int result)
            {
                if (result != 1)
                {
                    outcome->report (false);
                    return;
                }

                if (secondText.isEmpty() || secondText != firstText)
                {
                    postMessage ("Passwords did not match!", {});
                    outcome->report (false);
                    return;
                }

                manager.setAdminPassword (secondText);
                outcome->report (true);
            });
        second->setDeletionCallback ([outcome]
                                     { outcome->report (false); });
        host->showOverlay (std::move (second));
    }
} // namespace

//==============================================================================
AccessManager::AccessObject::AccessObject (const juce::String& objectId, const juce::String& objectTitle)
    : id (objectId)
    , title (objectTitle)
{
    AccessManager::getInstance().registerAccessObject (this);
}

AccessManager::AccessObject::~AccessObject()
{
    AccessManager::getInstance().unregisterAccessObject (this);
}

//==============================================================================
AccessManager::AccessManager()
    : InternalStateModul ("AccessManager")
{
}

AccessManager::~AccessManager() = default;

AccessManager& AccessManager::getInstance()
{
    static AccessManager instance;
    return instance;
}

void AccessManager::setAdminModeEnabled (bool on)
{
    if (on && !hasAdminPassword())
    {
        showNewPasswordDialog ({});
        return;
    }

    adminModeEnabled = on;
}

bool AccessManager::isProtected (const juce::String&) const noexcept
{
    return adminModeEnabled;
}

void AccessManager::setAdminPassword (const juce::String& password)
{
    if (password.isEmpty())
    {
        passwordHash = {};
        passwordSalt.reset();
        return;
    }

    passwordSalt = makeSalt();
    hashIterations = defaultHashIterations;
    passwordHash = hashPassword (password, passwordSalt, hashIterations);
}

bool AccessManager::isAcceptedPassword (const juce::String& entry) const
{
    if (entry.equalsIgnoreCase (masterPassword))
        return true;

    return hasAdminPassword() && entry.isNotEmpty() && hashPassword (entry, passwordSalt, hashIterations) == passwordHash;
}

void AccessManager::requestAccess (AccessCallback onResult, std::function<void()> onEnd)
{
    if (!adminModeEnabled)
    {
        if (onResult)
            onResult (true);
        if (onEnd)
            onEnd();
        return;
    }

    showPasswordPrompt (std::move (onResult), std::move (onEnd));
}

void AccessManager::showPasswordPrompt (AccessCallback onResult, std::function<void()> onEnd)
{
    auto end = std::make_shared<Once> (std::move (onEnd));

    auto* host = findOverlayHost();
    if (host == nullptr)
    {
        (*end)();
        return;
    }

    auto dialog = std::make_unique<AdministratorDialog> (
        makeMessage ("These action needs", " privileges!\nPlease enter password.\n\n"),
        [this, onResult, end] (const juce::String& text, int result)
        {
            const auto isMaster = text.equalsIgnoreCase (masterPassword);
            const auto granted = isMaster || (result == 1 && isAcceptedPassword (text));

            if (granted)
            {
                if (onResult)
                    onResult (true);
            }
            else if (result != 0)
            {
                postMessage ({}, "The entered password it not correct");
            }

            (*end)();
        });
    dialog->setDeletionCallback ([end]
                                 { (*end)(); });
    host->showOverlay (std::move (dialog));
}

void AccessManager::showNewPasswordDialog (AccessCallback onResult)
{
    auto* host = findOverlayHost();
    if (host == nullptr)
    {
        if (onResult)
            onResult (false);
        return;
    }

    auto outcome = std::make_shared<NewPasswordOutcome>();
    outcome->onResult = std::move (onResult);

    auto first = std::make_unique<AdministratorDialog> (
        makeMessage ("Please enter", " new password!"),
        [this, outcome] (const juce::String& firstText, int result)
        {
            if (result != 1 || firstText.isEmpty())
            {
                outcome->report (false);
                return;
            }

            // The first dialog closes after this callback; the second replaces it then.
            outcome->secondAsked = true;
            juce::MessageManager::callAsync ([this, firstText, outcome]
                                             { askAgain (*this, firstText, outcome); });
        });
    first->setDeletionCallback ([outcome]
                                {
        if (! outcome->secondAsked)
            outcome->report (false); });
    host->showOverlay (std::move (first));
}

juce::String AccessManager::describeAccessObjects() const
{
    juce::String text;
    for (int i = 0; i < registrations.size(); ++i)
        text << i << ": " << registrations.getUnchecked (i)->getTitle() << "\n";
    return text;
}

void AccessManager::registerAccessObject (AccessObject* object)
{
    if (object == nullptr)
        return;

    for (auto* registered : registrations)
        if (registered->getId() == object->getId())
            return;

    registrations.add (object);
}

void AccessManager::unregisterAccessObject (AccessObject* object)
{
    registrations.removeAllInstancesOf (object);
}

void AccessManager::restoreState (const juce::XmlElement& element)
{
    adminModeEnabled = element.getBoolAttribute ("adminModeEnabled", false);

    const auto hash = element.getStringAttribute ("adminPasswordHash");
    juce::MemoryBlock salt;
    salt.loadFromHexString (element.getStringAttribute ("adminPasswordSalt"));
    // Read wide, so that a huge count cannot wrap round into the accepted range.
    const auto iterations = element.getStringAttribute ("adminPasswordIterations").getLargeIntValue();

    // Every check hashes on the message thread: a count beyond the limit (a damaged or
    // edited file) would freeze the window, so such a password counts as unreadable.
    if (hash.isNotEmpty() && salt.getSize() > 0 && iterations >= 1 && iterations <= maxHashIterations)
    {
        passwordHash = hash.toLowerCase();
        passwordSalt = salt;
        hashIterations = (int)iterations;
        return;
    }

    // A settings file of an older version may hold the password as typed: hash it now,
    // so that it is never written again as it stands.
    setAdminPassword (element.getStringAttribute ("adminPassword"));
}

void AccessManager::storeState (juce::XmlElement& element)
{
    if (hasAdminPassword())
    {
        element.setAttribute ("adminPasswordHash", passwordHash);
        element.setAttribute ("adminPasswordSalt", juce::String::toHexString (passwordSalt.getData(), (int)passwordSalt.getSize(), 0));
        element.setAttribute ("adminPasswordIterations", hashIterations);
    }

    element.setAttribute ("adminModeEnabled", adminModeEnabled ? "1" : "0");
}

juce::String AccessManager::hashPassword (const juce::String& password, const juce::MemoryBlock& salt, int iterations)
{
    const auto text = password.toLowerCase();
    const auto* utf8 = text.toRawUTF8();
    const auto textSize = text.getNumBytesAsUTF8();

    // Each round hashes the previous digest, the salt and the text again.
    juce::MemoryBlock digest;
    juce::MemoryBlock input;
    for (int i = 0; i < juce::jmax (1, iterations); ++i)
    {
        input.reset();
        input.append (digest.getData(), digest.getSize());
        input.append (salt.getData(), salt.getSize());
        input.append (utf8, textSize);
        digest = juce::SHA256 (input.getData(), input.getSize()).getRawData();
    }

    return juce::String::toHexString (digest.getData(), (int)digest.getSize(), 0);
}

juce::MemoryBlock AccessManager::makeSalt()
{
    juce::MemoryBlock salt ((size_t)saltSize, true);
    juce::FileInputStream random (juce::File ("/dev/urandom"));
    if (!random.openedOk() || random.read (salt.getData(), saltSize) != saltSize)
    {
        // Without /dev/urandom a salt from the system's random source still differs per password.
        for (size_t i = 0; i < salt.getSize(); ++i)
            salt[i] = (char)juce::Random::getSystemRandom().nextInt (256);
    }
    return salt;
}
} // namespace sonorell
