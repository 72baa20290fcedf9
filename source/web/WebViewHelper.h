#pragma once

namespace zorbel::page
{
/** True in the web view's helper process once it is set up to end with its parent (see
    WebViewHelper.cpp); false in every other process. Called by the web editor so that the guard
    (a static initialiser) is linked into every program that can show the page. */
bool webViewHelperGuarded();

/** Keeps the web view's libraries that JUCE has opened in this process loaded until the process
    ends (see WebViewHelper.cpp). Call once a web view exists; harmless to call again. */
void keepWebViewLibrariesLoaded();
} // namespace zorbel::page
