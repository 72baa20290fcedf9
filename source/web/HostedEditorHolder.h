#pragma once

#include "processor/HostedEditors.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** A native window of its own, inside the editor's window, that shows the hosted effect's editor
    over the web view. On Linux the web view is a native child window, and so is a VST3 effect's
    editor: a later native child lies over an earlier one, but a component that JUCE paints into
    the editor's own window (the effect's controls) would lie under the web view. And JUCE moves an
    embedded VST3 editor's window only when its size changes: inside this holder it never moves
    at all, the holder's window moves instead. A new holder is made for each hosted editor, so
    its window is always the newest child, above the web view.

    Being its editor's only parent, the holder decides alone when JUCE shows, sizes and hides
    the effect's view: every such change is made here, through the editor's guard, also when
    the host moves, shows or hides the window around it. Message thread only. */
class HostedEditorHolder : public juce::Component
{
public:
    /** A holder placed over areas of `owner`; `onContentResized` is called when the shown editor
        changes its own size. */
    HostedEditorHolder (juce::Component& owner, std::function<void()> onContentResized,
                        std::shared_ptr<zorbel::HostedEditorGuard> guard);
    ~HostedEditorHolder() override;

    /** Shows the editor at the holder's origin (the holder does not own it). */
    void show (juce::Component& content);

    /** Puts the holder's window over `area`, given in the owner's coordinates, inside the native
        window that holds the owner; takes it off the screen while the owner is not showing. The
        holder stays over that area when the owner, or anything around it, moves inside its
        window, and follows the owner into another window. */
    void placeIn (juce::Rectangle<int> area);

    /** Where the holder was last placed, in its owner's coordinates. */
    juce::Rectangle<int> getAreaInOwner() const noexcept   { return areaInOwner; }

    void childBoundsChanged (juce::Component*) override;

private:
    /** Places the holder again whenever the owner moves within its window, changes window or
        is shown or hidden. */
    struct OwnerWatcher : juce::ComponentMovementWatcher
    {
        OwnerWatcher (HostedEditorHolder& h, juce::Component& owner) : juce::ComponentMovementWatcher (&owner), holder (h) {}

        using juce::ComponentMovementWatcher::componentMovedOrResized;
        using juce::ComponentMovementWatcher::componentVisibilityChanged;

        void componentMovedOrResized (bool, bool) override  { holder.placeIn (holder.areaInOwner); }
        void componentPeerChanged() override                { holder.placeIn (holder.areaInOwner); }
        void componentVisibilityChanged() override          { holder.placeIn (holder.areaInOwner); }

        HostedEditorHolder& holder;
    };

    juce::Component& owner;
    std::function<void()> onContentResized;
    const std::shared_ptr<zorbel::HostedEditorGuard> guard;
    juce::Rectangle<int> areaInOwner;
    void* parentWindow = nullptr;
    OwnerWatcher watcher { *this, owner };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostedEditorHolder)
};
