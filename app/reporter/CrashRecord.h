#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

/** One mapping of a process's memory map (a line of /proc/<pid>/maps). */
struct MemoryMapping
{
    uint64_t start = 0, end = 0; ///< addresses, end exclusive
    uint64_t fileOffset = 0;
    juce::String path; ///< file path, a pseudo name such as "[stack]", or ""
};

/** Where a code address lies: a module and the offset from the module's load base. */
struct ModuleAddress
{
    juce::String module; ///< "" when no mapping holds the address
    uint64_t offset = 0; ///< address minus the lowest start of the module's mappings
};

/** A crash record as the crash handler writes it: a header of key=value lines, then the
    sections "[stack]" (one address per line), "[maps]" (a copy of the memory map) and
    "[annotations]" (key=value lines), ended by "[end]". */
struct CrashRecord
{
    int signal = 0;
    juce::String signalName;
    juce::String code;
    std::optional<uint64_t> address; ///< the faulting address, when the kernel raised it
    std::optional<int> sender;       ///< the sending process, when the signal was sent
    int thread = 0;
    int process = 0;
    std::vector<uint64_t> stack;
    std::vector<MemoryMapping> maps;
    std::vector<std::pair<juce::String, juce::String>> annotations;
    bool complete = false; ///< the record reached its "[end]" line

    /** Finds the mapping that holds the address. Thread: any. */
    ModuleAddress locate (uint64_t codeAddress) const;
};

/** Reads a record's text. Lines it does not understand are skipped, so a damaged record
    gives what could be read. Thread: any. @returns false when the text is no record. */
bool parseCrashRecord (const juce::String& text, CrashRecord& record);
