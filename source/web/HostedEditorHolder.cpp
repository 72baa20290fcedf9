#include "web/HostedEditorHolder.h"

HostedEditorHolder::HostedEditorHolder (juce::Component& ownerToFollow, std::function<void()> onResized)
    : owner (ownerToFollow), onContentResized (std::move (onResized))
{
    setOpaque (false);
}

HostedEditorHolder::~HostedEditorHolder()
{
    removeAllChildren();

    if (isOnDesktop())
        removeFromDesktop();
}

void HostedEditorHolder::show (juce::Component& content)
{
    content.setTopLeftPosition (0, 0);
    addAndMakeVisible (content);
    setSize (std::max (1, content.getWidth()), std::max (1, content.getHeight()));
}

void HostedEditorHolder::placeIn (juce::Rectangle<int> area)
{
    areaInOwner = area;
    auto* peer = owner.getPeer();

    if (peer == nullptr || ! owner.isShowing())
    {
        if (isOnDesktop())
            removeFromDesktop();

        parentWindow = nullptr;
        return;
    }

    if (! isOnDesktop() || parentWindow != peer->getNativeHandle())
    {
        if (isOnDesktop())
            removeFromDesktop();

        parentWindow = peer->getNativeHandle();
        addToDesktop (0, parentWindow);
    }

    // A window inside another takes its bounds in the outer window's coordinates.
    setBounds (peer->getComponent().getLocalArea (&owner, area));
    setVisible (true);
}

void HostedEditorHolder::childBoundsChanged (juce::Component* child)
{
    if (child == nullptr || child->getWidth() < 1 || child->getHeight() < 1)
        return;

    if (child->getPosition() != juce::Point<int>())
        child->setTopLeftPosition (0, 0);

    if (onContentResized != nullptr)
        onContentResized();
}
