// What a host's project holds of Zorbel, written and read; and the user's effect that the
// project keeps while it waits to be restored, or could not be.
#pragma once

#include "processor/BandRouter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace zorbel
{
/** What a project holds: the level-match switch, the bands, the hosted effect's description and
    its own state. Any of them may be missing from a project that is read. */
struct ProjectContents
{
    std::optional<bool> matchOn;
    std::optional<BandInfo> bands;      // as saved: the mask and slope are taken as the user's would be
    std::optional<juce::PluginDescription> effect;
    juce::MemoryBlock effectState;
};

/** The project's text ("ZORBEL_STATE" in JUCE's binary XML wrapping), written and read, and the
    user's effect a project keeps until it is restored.

    A project's effect is restored asynchronously: until that restore has installed it, or
    while it could not be installed (or stands in without the project's state), every save
    writes the user's effect from the project, never whatever happens to be hosted.

    Threads: write and read are plain functions of their arguments (any thread). The rest may
    be called from any thread (hosts save and restore from theirs); `lock` guards the pending
    restore and the kept effect. */
class ProjectState
{
public:
    /** The project's binary form. `bands.slopeDb` is written as it is (6, 12 or 24). */
    static void write (bool matchOn, const BandInfo& bands, const std::optional<juce::PluginDescription>& effect,
                       const juce::MemoryBlock& effectState, juce::MemoryBlock& destination);

    /** What a project holds, or nothing when it is not Zorbel's or the text guard refuses it (a
        refusal is logged). An effect inside Zorbel's own bundle is no effect. */
    static std::optional<ProjectContents> read (const void* data, int sizeInBytes);

    //==============================================================================
    /** The project's effect, to be restored: kept for saves from now on. */
    void queueRestore (const juce::PluginDescription& effect, const juce::MemoryBlock& state);

    /** Takes the queued restore, if any. */
    std::optional<std::pair<juce::PluginDescription, juce::MemoryBlock>> takeRestore();

    /** A roll replaces a queued restore (the kept effect stays until an effect is installed). */
    void dropRestore();

    bool hasPendingRestore() const;

    /** A project without an effect was read: an earlier project's effect that could not be
        restored must not be saved into it. A restore still on its way stays as it is. */
    void projectHoldsNoEffect();

    /** An effect was installed. Unless a restore is still on its way or the installed effect
        only stands in for the user's, the user's effect is now the installed one. */
    void effectInstalled (bool standsIn);

    /** The effect a save writes in place of the hosted one, while there is one. */
    std::optional<std::pair<juce::PluginDescription, juce::MemoryBlock>> keptEffect() const;

private:
    void forgetKeptUnlessPending();

    juce::CriticalSection lock;
    std::optional<juce::PluginDescription> pendingRestore;
    juce::MemoryBlock pendingRestoreState;
    std::optional<juce::PluginDescription> keptDescription;
    juce::MemoryBlock keptState;
};
} // namespace zorbel
