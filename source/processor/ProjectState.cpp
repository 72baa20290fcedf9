/*
 * Turns the project into JUCE's binary-wrapped XML and back, and tracks, under one lock, a restore
 * waiting to be installed and the effect saves keep writing. queueRestore fills both; takeRestore
 * empties only the pending one; the kept one goes once an installed effect is really the user's or
 * a project without an effect was read, provided no restore is pending then.
 */
#include "processor/ProjectState.h"

#include "base/TextNesting.h"
#include "processor/SavedStateRules.h"

namespace zorbel
{
void ProjectState::write (bool matchOn, const BandInfo& bands, const std::optional<juce::PluginDescription>& effect,
                          const juce::MemoryBlock& effectState, juce::MemoryBlock& destination)
{
    juce::XmlElement root ("ZORBEL_STATE");
    root.setAttribute ("version", 1);
    root.createNewChildElement ("PEAK_MATCH")->setAttribute ("on", matchOn ? 1 : 0);

    auto* bandsElement = root.createNewChildElement ("BANDS");
    bandsElement->setAttribute ("lo", (double) bands.lowHz);
    bandsElement->setAttribute ("hi", (double) bands.highHz);
    bandsElement->setAttribute ("mask", bands.mask);
    bandsElement->setAttribute ("slope", bands.slopeDb);

    // The description keeps its own element tag; read finds it through the final branch, which
    // tries every unknown child as a description.
    if (effect.has_value())
        root.addChildElement (effect->createXml().release());

    // An empty state writes no element, so a read of this project leaves effectState empty.
    if (effectState.getSize() > 0)
        root.createNewChildElement ("HOSTED_STATE")->addTextElement (effectState.toBase64Encoding());

    juce::AudioProcessor::copyXmlToBinary (root, destination);
}

std::optional<ProjectContents> ProjectState::read (const void* data, int sizeInBytes)
{
    const auto xml = text::xmlFromBinary (data, sizeInBytes, "the project's saved state");

    if (xml == nullptr || ! xml->hasTagName ("ZORBEL_STATE"))
        return std::nullopt;

    ProjectContents contents;

    // Children are taken in order, so a repeated element overwrites the earlier one.
    for (auto* child : xml->getChildIterator())
    {
        if (child->hasTagName ("HOSTED_STATE"))
        {
            contents.effectState = state::decodeHostedState (child->getAllSubText().trim());
        }
        else if (child->hasTagName ("PEAK_MATCH"))
        {
            // The attribute missing reads as on; the element missing leaves matchOn unset.
            contents.matchOn = child->getBoolAttribute ("on", true);
        }
        else if (child->hasTagName ("BANDS"))
        {
            BandInfo bands;
            bands.lowHz = state::crossoverFrom (child->getDoubleAttribute ("lo", 200.0), 200.0f);
            bands.highHz = state::crossoverFrom (child->getDoubleAttribute ("hi", 2000.0), 2000.0f);
            // Mask and slope are taken as saved, without limits here.
            bands.mask = child->getIntAttribute ("mask", 7);
            bands.slopeDb = child->getIntAttribute ("slope", 24);
            contents.bands = bands;
        }
        else
        {
            juce::PluginDescription candidate;

            // A child that fails to load as a description is skipped.
            if (candidate.loadFromXml (*child))
                contents.effect = candidate;
        }
    }

    // Checked after all children, so whichever candidate won is tested.
    if (contents.effect.has_value() && state::isZorbelBundle (contents.effect->fileOrIdentifier))
        contents.effect.reset();

    return contents;
}

//==============================================================================
void ProjectState::queueRestore (const juce::PluginDescription& effect, const juce::MemoryBlock& state)
{
    const juce::ScopedLock sl (lock);
    pendingRestore = effect;
    pendingRestoreState = juce::MemoryBlock (state); // (assigning an empty block is UB in JUCE)
    // A separate copy, so taking the restore, which swaps its state out, leaves the kept state for
    // saves.
    keptDescription = effect;
    keptState = juce::MemoryBlock (state);
}

std::optional<std::pair<juce::PluginDescription, juce::MemoryBlock>> ProjectState::takeRestore()
{
    const juce::ScopedLock sl (lock);

    if (! pendingRestore.has_value())
        return std::nullopt;

    auto restore = std::make_pair (*pendingRestore, juce::MemoryBlock());
    // The swap moves the state without a copy and leaves the pending block empty.
    restore.second.swapWith (pendingRestoreState);
    pendingRestore.reset();
    return restore;
}

void ProjectState::dropRestore()
{
    const juce::ScopedLock sl (lock);
    pendingRestore.reset();
    // The kept effect stays.
    pendingRestoreState.reset();
}

bool ProjectState::hasPendingRestore() const
{
    const juce::ScopedLock sl (lock);
    return pendingRestore.has_value();
}

// Takes no lock: its callers already hold it.
void ProjectState::forgetKeptUnlessPending()
{
    if (! pendingRestore.has_value())
    {
        keptDescription.reset();
        keptState.reset();
    }
}

void ProjectState::projectHoldsNoEffect()
{
    const juce::ScopedLock sl (lock);
    forgetKeptUnlessPending();
}

void ProjectState::effectInstalled (bool standsIn)
{
    const juce::ScopedLock sl (lock);

    if (! standsIn)
        forgetKeptUnlessPending();
}

std::optional<std::pair<juce::PluginDescription, juce::MemoryBlock>> ProjectState::keptEffect() const
{
    const juce::ScopedLock sl (lock);

    if (! keptDescription.has_value())
        return std::nullopt;

    // A copy, so the caller writes it out after the lock is released.
    return std::make_pair (*keptDescription, juce::MemoryBlock (keptState));
}
} // namespace zorbel
