// The host's saved state: the level-match switch, the bands, the hosted effect's description
// and its own state. Restoring applies the switch and the bands at once and queues the effect
// for an asynchronous load.
#include "processor/PluginProcessor.h"

#include "base/ExceptionText.h"
#include "base/Log.h"
#include "base/TextNesting.h"
#include "processor/SavedStateRules.h"

void ZorbelProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    juce::XmlElement root ("ZORBEL_STATE");
    root.setAttribute ("version", 1);
    root.createNewChildElement ("PEAK_MATCH")->setAttribute ("on", matchEnabled.load() ? 1 : 0);

    std::optional<juce::PluginDescription> description;
    juce::MemoryBlock hostedState;

    {
        // Saving takes instanceLock alone, never callbackLock, so the audio keeps running through
        // the effect however long it takes to write its state. JUCE's VST3 host saves on the
        // message thread and locks it when called from elsewhere: that lock comes first, so a
        // swap waiting for instanceLock on the message thread never holds up the save it waits for.
        std::optional<juce::MessageManagerLock> messageThread;

        if (juce::MessageManager::getInstanceWithoutCreating() != nullptr
            && ! juce::MessageManager::existsAndIsLockedByCurrentThread())
            messageThread.emplace();

        const juce::ScopedLock sl (instanceLock);

        auto* bands = root.createNewChildElement ("BANDS");
        bands->setAttribute ("lo", (double) bandLowHz);
        bands->setAttribute ("hi", (double) bandHighHz);
        bands->setAttribute ("mask", bandMask);
        bands->setAttribute ("slope", bandSlope == 0 ? 6 : (bandSlope == 1 ? 12 : 24));

        if (hostedPlugin != nullptr)
        {
            description = hostedDescription;

            try
            {
                hostedPlugin->getStateInformation (hostedState);
            }
            catch (...)
            {
                // Whatever it wrote before it threw is kept.
                zorbelLog ("save: " + zorbel::quoted (hostedDescription.name) + " threw while it saved its state"
                           + zorbel::dash() + zorbel::describeCurrentException());
            }
        }
    }

    {
        // While the user's saved effect waits to be restored, or could not be restored, the
        // project keeps it: saving must never replace it with whatever happens to be hosted.
        const juce::ScopedLock sl (pendingRestoreLock);

        if (unrestoredDescription.has_value())
        {
            description = unrestoredDescription;
            hostedState = juce::MemoryBlock (unrestoredState); // (assigning an empty block is UB in JUCE)
        }
    }

    if (description.has_value())
        root.addChildElement (description->createXml().release());

    if (hostedState.getSize() > 0)
        root.createNewChildElement ("HOSTED_STATE")->addTextElement (hostedState.toBase64Encoding());

    copyXmlToBinary (root, destination);
}

void ZorbelProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = zorbel::text::xmlFromBinary (data, sizeInBytes, "the project's saved state");

    if (xml == nullptr || ! xml->hasTagName ("ZORBEL_STATE"))
        return;

    std::optional<juce::PluginDescription> description;
    juce::MemoryBlock savedState;

    for (auto* child : xml->getChildIterator())
    {
        if (child->hasTagName ("HOSTED_STATE"))
        {
            savedState = zorbel::state::decodeHostedState (child->getAllSubText().trim());
        }
        else if (child->hasTagName ("PEAK_MATCH"))
        {
            matchEnabled = child->getBoolAttribute ("on", true);
            matchArmFlags = 7;
        }
        else if (child->hasTagName ("BANDS"))
        {
            const juce::ScopedLock il (instanceLock);
            const juce::ScopedLock sl (callbackLock);
            bandLowHz = zorbel::state::crossoverFrom (child->getDoubleAttribute ("lo", 200.0), 200.0f);
            bandHighHz = zorbel::state::crossoverFrom (child->getDoubleAttribute ("hi", 2000.0), 2000.0f);
            bandMask = zorbel::state::maskFrom (child->getIntAttribute ("mask", 7));
            bandSlope = zorbel::state::slopeIndexFrom (child->getIntAttribute ("slope", 24));
            resizeBanding();
        }
        else
        {
            juce::PluginDescription candidate;

            if (candidate.loadFromXml (*child))
                description = candidate;
        }
    }

    if (! description.has_value() || zorbel::state::isZorbelBundle (description->fileOrIdentifier))
    {
        // This project holds no effect to restore: an earlier project's effect that could not
        // be restored must not be saved into it. A restore still on its way stays as it is.
        const juce::ScopedLock sl (pendingRestoreLock);

        if (! pendingRestore.has_value())
        {
            unrestoredDescription.reset();
            unrestoredState.reset();
        }

        return;
    }

    {
        const juce::ScopedLock sl (pendingRestoreLock);
        pendingRestore = description;
        pendingRestoreState = juce::MemoryBlock (savedState); // (assigning an empty block is UB in JUCE)
        unrestoredDescription = description;
        unrestoredState = juce::MemoryBlock (savedState);
    }

    updateDisplay (Loading, "Restoring your zorbel...", description->name);

    triggerAsyncUpdate();
}
