#pragma once

#include <juce_core/juce_core.h>

/** The crash-reporter client. After a crash it writes a record of the crash (signal,
    call stack, memory map, annotations) into "<crash folder>/Pending" and starts the
    program "CrashReporter" that lies beside the running executable with the crash
    folder and every annotation on its command line. See app/README.md. */

/** Starts the client. Under a debugger it writes "While debugging no CrashReporter is
    available." to the debug output and does nothing else. Otherwise it takes the start
    figures, sets the annotations "os", "cpu", "memory", "JUCE" and "is64Bit", gives the
    calling thread an alternate signal stack and hands the set-up to a one-thread pool
    without waiting for it. Until the set-up is done, crashes are not recorded.
    Thread: the main thread, once (from the application object's constructor).
    @param crashFolder  the folder handed to the reporter; records go to its "Pending" */
void crashReporterStart (const juce::File& crashFolder);

/** Sets an annotation: keys are compared ignoring case; a known key keeps its place and
    gets the new value, a new key is appended. The value is stored as value.toString().
    Thread: any. */
void setCrashAnnotation (const juce::String& key, const juce::var& value);

/** The annotation table, in order (for the tests and for diagnostics). Thread: any. */
juce::StringPairArray getCrashAnnotations();

/** The set-up: finds the reporter beside the running executable, empties "Pending"
    (deleting it and making it again), prepares the handler's data and installs the
    handler. Does nothing when it has run before. Runs on the client's pool thread;
    callable from any thread. */
void crashReporterSetup();

/** Waits until the set-up has run. @returns false at once when the client was not
    started (or was skipped under a debugger), and false after timeoutMs otherwise.
    Thread: any. */
bool crashReporterWaitForSetup (int timeoutMs);

/** Stops the set-up pool (waiting for a set-up that is running). The handler stays
    installed. Thread: the main thread, when the application object goes. */
void crashReporterStop();

/** The crash folder of the program: "<settings base>/quorix/Sonorell/Crash Reports". */
juce::File getDefaultCrashFolder();

/** Sets the four product annotations "prodId", "prod", "prodVersion" and "prodRevision",
    in this order. Thread: the main thread, right after crashReporterStart. */
void setProductCrashAnnotations();
