#include "StalledCopies.h"

#include "core/Core.h"
#include "core/MessageSink.h"
#include "core/watch/WatchFolder.h"
#include "engine/naming/IOProvider.h"

#include "support/OtherUsers.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include <fcntl.h>
#include <unistd.h>

namespace fuzz
{
namespace stalled_copies
{
    /** How long one wait of a case may take, with sanitizers on, well below the hang limit. */
    constexpr int copyCaseWaitMs = 45000;

    /** The watch folder lists its input this often in the cases (3000 ms in the program). */
    constexpr int copyListingIntervalMs = 40;

    /** The longer wait of the cases (60 s in the program): far longer than any pause (six
        listings), so that it never ends inside one, and short enough for a take that proves
        nothing (an Ogg or Xing-less MP3 opened again for each piece) to be taken soon after. */
    constexpr int copyLongerWaitMs = 5000;

    namespace users = test_support::other_users;

    bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = copyCaseWaitMs)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

        while (!condition())
        {
            if (juce::Time::getMillisecondCounterHiRes() > deadline)
                return false;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }

        return true;
    }

    const char* extensionOf (const juce::MemoryBlock& bytes)
    {
        const auto* data = static_cast<const char*> (bytes.getData());

        if (bytes.getSize() >= 4 && std::memcmp (data, "RIFF", 4) == 0)
            return ".wav";

        if (bytes.getSize() >= 4 && std::memcmp (data, "fLaC", 4) == 0)
            return ".flac";

        if (bytes.getSize() >= 4 && std::memcmp (data, "OggS", 4) == 0)
            return ".ogg";

        return ".mp3";
    }

    /** Whether the file's container cannot prove it whole: an Ogg (until its last page) or an
        MP3 without a Xing/Info header in its first frames. */
    bool provesNothingUntilWhole (const juce::MemoryBlock& bytes)
    {
        if (juce::String (extensionOf (bytes)) == ".ogg")
            return true;

        if (juce::String (extensionOf (bytes)) != ".mp3")
            return false;

        const auto head = juce::jmin ((size_t)8192, bytes.getSize());
        const auto* data = static_cast<const char*> (bytes.getData());

        for (size_t i = 0; i + 4 <= head; ++i)
            if (std::memcmp (data + i, "Xing", 4) == 0 || std::memcmp (data + i, "Info", 4) == 0)
                return false;

        return true;
    }

    struct CollectingSink : public MessageSink
    {
        void showMessage (const DialogMessage& message) override { messages.push_back (message); }
        std::vector<DialogMessage> messages;
    };

    /** One file copied in pieces. */
    struct Copy
    {
        juce::File target;
        const juce::MemoryBlock* bytes = nullptr;
        std::vector<size_t> ends; // where each piece ends; the last is the size
        std::vector<int> pauses;  // listings after each piece
        bool keepsItOpen = false;
        size_t written = 0;
        int fd = -1;
        std::optional<uid_t> otherUser;       // the writer is a process of this user
        std::unique_ptr<users::Writer> other; // while it holds the file open

        bool finished() const noexcept { return written == bytes->getSize() && fd < 0 && other == nullptr; }

        /** Writes piece i. @returns false when a write failed. */
        bool writePiece (size_t i)
        {
            if (otherUser.has_value())
            {
                if (other == nullptr)
                    other = std::make_unique<users::Writer> (*otherUser, target);

                bool ok = other->write (static_cast<const char*> (bytes->getData()) + written, ends[i] - written);
                written = ends[i];

                if (!keepsItOpen || written == bytes->getSize())
                {
                    ok = other->close() && ok;
                    other.reset();
                }

                return ok;
            }

            if (fd < 0)
                fd = ::open (target.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_APPEND, 0644);

            const auto n = ends[i] - written;
            const bool ok = fd >= 0 && ::write (fd, static_cast<const char*> (bytes->getData()) + written, n) == (ssize_t)n;
            written = ends[i];

            if (fd >= 0 && (!keepsItOpen || written == bytes->getSize()))
            {
                ::close (fd);
                fd = -1;
            }

            return ok;
        }

        ~Copy()
        {
            if (fd >= 0)
                ::close (fd);
        }
    };
} // namespace stalled_copies

using namespace stalled_copies;

//==============================================================================
struct StalledCopies::Runner
{
    Runner (const juce::File& folder, std::vector<juce::MemoryBlock> audioFiles)
        : audio (std::move (audioFiles))
        , input (folder.getChildFile ("in"))
        , output (folder.getChildFile ("out"))
    {
        input.createDirectory();
        output.createDirectory();

        // Another user writes into the input: it must reach it.
        if (users::whyNot().isEmpty() && leaseDropped.wasDropped())
        {
            const auto ids = users::unusedIds (1);

            // The cases' folder and the test's temporary folder it lies in (made 0700).
            ::chmod (folder.getParentDirectory().getFullPathName().toRawUTF8(), 0755);
            ::chmod (folder.getFullPathName().toRawUTF8(), 0755);

            ::chmod (input.getFullPathName().toRawUTF8(), 0777);

            if (!ids.empty() && users::can (ids[0], "-w", input))
                otherUser = ids[0];
        }

        core.initialise();
        core.setDocumentOpener (nullptr);
        core.setMessageSink (&sink);
        core.setProcessingWithNormalizing (false);
        io.setWatchfolderInputDir (input);
        io.setWatchfolderOutputDir (output);
        auto owned = std::make_unique<WatchFolder> (core);
        owned->setRescanIntervalMs (copyListingIntervalMs);
        owned->setIncompleteSettleMs (copyLongerWaitMs);
        watchFolder = owned.get();
        core.setWatchFolder (std::move (owned));
        core.setWatchfolderEnabled (true);
    }

    ~Runner()
    {
        core.setWatchfolderEnabled (false);
        core.setMessageSink (nullptr);
        io.setWatchfolderInputDir ({});
        io.setWatchfolderOutputDir ({});
    }

    void run (Mutator& mutator)
    {
        // The outputs of the case before are cleared, and a listing saw them go.
        output.deleteRecursively();
        output.createDirectory();
        ASSERT_TRUE (waitForListings (1));
        sink.messages.clear();

        std::vector<std::unique_ptr<Copy>> copies;

        for (int i = 1 + mutator.below (3); --i >= 0;)
        {
            auto copy = std::make_unique<Copy>();
            copy->bytes = &audio[(size_t)mutator.below ((int)audio.size())];
            copy->target = input.getChildFile ("take" + juce::String (++caseNumber) + extensionOf (*copy->bytes));
            copy->keepsItOpen = mutator.below (2) == 0;

            if (provesNothingUntilWhole (*copy->bytes))
                copy->otherUser = otherUser;
            const auto size = copy->bytes->getSize();

            // Cut anywhere, headers included: the first byte, the size fields, a frame.
            for (int cuts = 1 + mutator.below (3); --cuts >= 0;)
                copy->ends.push_back (1 + (size_t)mutator.below ((int)size - 1));

            copy->ends.push_back (size);
            std::sort (copy->ends.begin(), copy->ends.end());
            copy->ends.erase (std::unique (copy->ends.begin(), copy->ends.end()), copy->ends.end());

            for (size_t p = 0; p < copy->ends.size(); ++p)
                copy->pauses.push_back (1 + mutator.below (6));

            copies.push_back (std::move (copy));
        }

        // The copies interleave: each writes its next piece, then the folder is listed a few
        // times, and no job may take a file whose copy is unfinished meanwhile.
        for (size_t piece = 0;; ++piece)
        {
            int pause = 0;

            for (auto& copy : copies)
            {
                if (piece < copy->ends.size())
                {
                    ASSERT_TRUE (copy->writePiece (piece)) << copy->target.getFileName();
                    pause = juce::jmax (pause, copy->pauses[piece]);
                }
            }

            if (pause == 0)
                break;

            const int target = watchFolder->getNumListings() + pause;
            ASSERT_TRUE (pumpUntil ([&]
                                    {
                                        for (const auto& copy : copies)
                                            if (!copy->finished() && core.getJobList().getJobByInputFile (copy->target) != nullptr)
                                                return true;
                                        return watchFolder->getNumListings() >= target; }));

            for (const auto& copy : copies)
                ASSERT_TRUE (copy->finished() || core.getJobList().getJobByInputFile (copy->target) == nullptr)
                    << copy->target.getFileName() << " was taken after " << copy->written << " of " << copy->bytes->getSize() << " bytes";
        }

        const bool settled = pumpUntil ([&]
                                        {
                                            for (const auto& copy : copies)
                                                if (copy->target.exists())
                                                    return false;
                                            return core.getNumJobs() == 0 && !core.isWatchfolderRunActive(); });
        ASSERT_TRUE (settled) << "a finished copy was not processed";

        for (const auto& copy : copies)
        {
            const auto stem = copy->target.getFileNameWithoutExtension();
            auto outputs = output.findChildFiles (juce::File::findFiles, true, stem + "_*" + copy->target.getFileExtension());
            outputs.addArray (output.findChildFiles (juce::File::findFiles, true, stem + copy->target.getFileExtension()));
            ASSERT_EQ (outputs.size(), 1) << copy->target.getFileName() << ": its output is missing or written twice";

            juce::MemoryBlock copied;
            ASSERT_TRUE (outputs[0].loadFileAsData (copied));
            EXPECT_TRUE (copied == *copy->bytes) << outputs[0].getFullPathName() << " is not the whole take";
        }

        for (const auto& message : sink.messages)
            ADD_FAILURE() << "told: " << message.message;
    }

    bool waitForListings (int n)
    {
        const int target = watchFolder->getNumListings() + n;
        return pumpUntil ([this, target]
                          { return watchFolder->getNumListings() >= target; });
    }

    // First: the Core's threads, made after it, inherit it.
    test_support::other_users::LeaseCapabilityDropped leaseDropped;
    const std::vector<juce::MemoryBlock> audio;
    const juce::File input, output;
    std::optional<uid_t> otherUser; // writes the copies that prove nothing until whole, as root
    int caseNumber = 0;

    IOProvider io;
    Core core{&io, nullptr};
    CollectingSink sink;
    WatchFolder* watchFolder = nullptr;
};

//==============================================================================
StalledCopies::StalledCopies (const juce::File& folder, std::vector<juce::MemoryBlock> audioFiles)
    : runner (std::make_unique<Runner> (folder, std::move (audioFiles)))
{
}

StalledCopies::~StalledCopies() = default;

void StalledCopies::run (Mutator& mutator)
{
    runner->run (mutator);
}
} // namespace fuzz
