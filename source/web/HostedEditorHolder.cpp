/*
 * Keeps a hosted effect's editor in a native child window of its own, laid over an area of the
 * owner component. show adds the editor at the origin and sizes the holder to it. placeIn, also
 * called by the owner watcher whenever the owner moves, changes window or is shown or hidden, puts
 * the window on or off the desktop under the owner's peer and sets its bounds. childBoundsChanged
 * pins the editor back to the origin and reports its size. Each change that reaches the effect's
 * view runs inside the guard's call, and a refused attach leaves parentWindow unchanged, so the
 * next placement tries again.
 */
#include "web/HostedEditorHolder.h"

HostedEditorHolder::HostedEditorHolder (juce::Component& ownerToFollow, std::function<void()> onResized,
                                        std::shared_ptr<zorbel::HostedEditorGuard> guardToUse)
    : owner (ownerToFollow), onContentResized (std::move (onResized)), guard (std::move (guardToUse))
{
    setOpaque (false);
}

HostedEditorHolder::~HostedEditorHolder()
{
    // The editor, which the holder does not own, is detached before the holder's window leaves the
    // desktop.
    removeAllChildren();

    if (isOnDesktop())
        removeFromDesktop();
}

void HostedEditorHolder::show (juce::Component& content)
{
    guard->call ("its editor was shown", [&]
    {
        content.setTopLeftPosition (0, 0);
        addAndMakeVisible (content);
    });

    // The holder is at least 1 by 1, even for an editor that still reports a zero size.
    setSize (std::max (1, content.getWidth()), std::max (1, content.getHeight()));
}

void HostedEditorHolder::placeIn (juce::Rectangle<int> area)
{
    areaInOwner = area;
    auto* peer = owner.getPeer();

    // Each of these shows, hides or moves the effect's view, whose window JUCE then tells.
    if (peer == nullptr || ! owner.isShowing())
    {
        if (isOnDesktop())
            guard->call ("its editor was hidden", [this] { removeFromDesktop(); });

        // With the parent forgotten, the next placement while showing attaches afresh, even to the
        // same native window.
        parentWindow = nullptr;
        return;
    }

    // Attaching happens only when the holder is off the desktop or the owner's native window has
    // changed; otherwise only the bounds and visibility below are updated.
    if (! isOnDesktop() || parentWindow != peer->getNativeHandle())
    {
        const auto parent = peer->getNativeHandle();

        if (! guard->call ("its editor was shown", [this, parent]
                           {
                               if (isOnDesktop())
                                   removeFromDesktop();

                               addToDesktop (0, parent);
                           }))
            return;

        parentWindow = parent;
    }

    // A window inside another takes its bounds in the outer window's coordinates.
    const auto bounds = peer->getComponent().getLocalArea (&owner, area);
    guard->call ("its editor was moved", [this, bounds] { setBounds (bounds); });
    guard->call ("its editor was shown", [this] { setVisible (true); });
}

void HostedEditorHolder::childBoundsChanged (juce::Component* child)
{
    // Reports without any area are ignored, so onContentResized only hears of real sizes.
    if (child == nullptr || child->getWidth() < 1 || child->getHeight() < 1)
        return;

    // The editor moving itself away from the origin is undone, because the holder's window, not
    // the editor, is what gets moved.
    if (child->getPosition() != juce::Point<int>())
        guard->call ("its editor was moved", [child] { child->setTopLeftPosition (0, 0); });

    if (onContentResized != nullptr)
        onContentResized();
}
