#pragma once

#include <juce_core/juce_core.h>

/** Catalogue commands: "folders" prints the folder configuration a fresh process reads;
    "quarantine-check <bundle>..." asks the quarantine about each bundle, as the first
    question of a process; "enumerate-cached <bundle>..." enumerates through the enumeration
    cache and saves it.
    False when the command is not one of them. */
bool runCatalogueCommand (const juce::String& command, const juce::StringArray& arguments, int& exitCode);
