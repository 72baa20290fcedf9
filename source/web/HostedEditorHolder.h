#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A native window of its own, inside the editor's window, that shows the hosted effect's editor
    over the web view. On Linux the web view is a native child window, and so is a VST3 effect's
    editor: a later native child lies over an earlier one, but a component that JUCE paints into
    the editor's own window (the generic editor) would lie under the web view. And JUCE moves an
    embedded VST3 editor's window only when its size changes: inside this holder it never moves
    at all, the holder's window moves instead. A new holder is made for each hosted editor, so
    its window is always the newest child, above the web view. */
class HostedEditorHolder : public juce::Component
{
public:
    /** `onContentResized` is called when the shown editor changes its own size. */
    explicit HostedEditorHolder (std::function<void()> onContentResized);
    ~HostedEditorHolder() override;

    /** Shows the editor at the holder's origin (the holder does not own it). */
    void show (juce::Component& content);

    /** Puts the holder's window over `area`, given in `owner`'s coordinates, inside the native
        window that holds `owner`; takes it off the screen while `owner` has no window. */
    void placeIn (juce::Component& owner, juce::Rectangle<int> area);

    /** Where the holder was last placed, in its owner's coordinates. */
    juce::Rectangle<int> getAreaInOwner() const noexcept   { return areaInOwner; }

    void childBoundsChanged (juce::Component*) override;

private:
    std::function<void()> onContentResized;
    juce::Rectangle<int> areaInOwner;
    void* parentWindow = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostedEditorHolder)
};
