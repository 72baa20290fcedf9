#include "catalogue/CatalogueState.h"

#include "base/Log.h"

#include <atomic>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zorbel
{
juce::File pluginCacheFile()
{
    return applicationDataFolder().getChildFile ("plugin-cache.xml");
}

juce::File catalogueFile (const char* name)
{
    return pluginCacheFile().getSiblingFile (name);
}

namespace
{
std::atomic<juce::int64> writeLimitForTests { -1 };

/** Passes bytes on to the file, refusing them once the test seam's limit is reached. */
class LimitedStream final : public juce::OutputStream
{
public:
    LimitedStream (juce::OutputStream& destination, juce::int64 limit) : out (destination), left (limit) {}

    bool write (const void* data, size_t size) override
    {
        if (left < 0)
            return out.write (data, size);

        const auto allowed = (size_t) std::min ((juce::int64) size, left);
        left -= (juce::int64) allowed;

        return out.write (data, allowed) && allowed == size;
    }

    void flush() override                          { out.flush(); }
    juce::int64 getPosition() override            { return out.getPosition(); }
    bool setPosition (juce::int64 position) override { return out.setPosition (position); }

private:
    juce::OutputStream& out;
    juce::int64 left;
};
} // namespace

void failCatalogueWritesAfter (juce::int64 bytes)
{
    writeLimitForTests = bytes;
}

bool writeCatalogueFile (const juce::File& file, const juce::String& text)
{
    const auto folder = file.getParentDirectory();

    if (! folder.isDirectory())
        folder.createDirectory();

    // The text goes to a hidden sibling first, and takes the file's place only once every
    // byte of it is written and on disk: a full disk or a read-only folder leaves the
    // previous file as it was. The sibling is deleted when anything fails.
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);

    {
        juce::FileOutputStream stream (temporary.getFile());

        if (! stream.openedOk())
            return false;

        LimitedStream limited (stream, writeLimitForTests.load());

        if (! limited.writeText (text, false, false, "\r\n"))
            return false;

        stream.flush();

        if (stream.getStatus().failed())
            return false;
    }

    return temporary.getFile().replaceFileIn (file);
}

juce::StringArray readListFile (const juce::File& file)
{
    juce::StringArray lines;

    if (file.existsAsFile())
        lines.addLines (file.loadFileAsString());

    for (int i = lines.size(); --i >= 0;)
        if (lines[i].trim().isEmpty())
            lines.remove (i);

    return lines;
}

bool writeListFile (const juce::File& file, const juce::StringArray& lines)
{
    const auto ok = writeCatalogueFile (file, lines.joinIntoString ("\n"));

    if (! ok)
        zorbelLog ("scan: FAILED to write " + file.getFullPathName());

    return ok;
}

//==============================================================================
namespace
{
// How deep the calling thread already holds the lock: taking it again must not wait for itself.
thread_local int lockDepth = 0;
} // namespace

CatalogueFilesLock::CatalogueFilesLock()
{
    if (lockDepth++ > 0)
        return;

    const auto file = catalogueFile ("scan-files.lock");
    const auto folder = file.getParentDirectory();

    if (! folder.isDirectory())
        folder.createDirectory();

    // Without a lock file (a read-only folder) the files are used unguarded, as before.
    descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);

    if (descriptor < 0)
        return;

    while (::flock (descriptor, LOCK_EX) != 0 && errno == EINTR)
    {
    }
}

CatalogueFilesLock::~CatalogueFilesLock()
{
    --lockDepth;

    // Closing the descriptor releases the lock.
    if (descriptor >= 0)
        ::close (descriptor);
}
} // namespace zorbel
