#pragma once

#include <juce_core/juce_core.h>

/** Catalogue commands: "folders" prints the folder configuration a fresh process reads;
    "quarantine-check <bundle>..." asks the quarantine about each bundle, as the first
    question of a process; "enumerate-cached <bundle>..." enumerates through the enumeration
    cache and saves it.
    False when the command is not one of them. */
bool runCatalogueCommand (const juce::String& command, const juce::StringArray& arguments, int& exitCode);

/** Processor and shared-file commands: "roll" rolls once and prints the display; "restore
    <file>" hands the file to setStateInformation and prints how the restore ended; "history"
    prints how many plug-in keys the roll history holds; "hold-marker <bundle> <file>" holds a
    marker line until the file appears; "strike-many <prefix> <count>" leaves and strikes that
    many markers of a process that is gone; "mark-and-clear <prefix> <count>" marks and clears
    that many markers of this process, one after the other. False when the command is not one
    of them. */
bool runProcessorCommand (const juce::String& command, const juce::StringArray& arguments, int& exitCode);

/** "post-space": opens an editor window of this process and hands a space bar to the host's
    window as the web editor does; prints "sent" or "not sent". False for other commands. */
bool runSpaceCommand (const juce::String& command, const juce::StringArray& arguments, int& exitCode);
