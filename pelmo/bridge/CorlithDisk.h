// The local content disk: prepares the game's web files for the embedded web view (copies the game folder
// into a writable working folder, rewrites its local links and puts the page bridge script into every
// page's head) and resolves local addresses to files. One per application; every member is static.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "runtime/events/event_dispatcher.h"
#include "runtime/value/result.h"
#include "runtime/value/value.h"

namespace rt {
class Stage;
class Application;
}  // namespace rt

namespace pelmo {

class CorlithDisk {
public:
    static constexpr const char16_t* PROTOCOL_APP_LINK = u"applink:/";
    static constexpr const char16_t* PROTOCOL_DOC_LINK = u"doclink:/";

    // The device, from its descriptions: the OS text holds "iPhone"; the runtime version holds "AND".
    static bool isIPHONE();
    static bool isANDROID();
    static bool isDESKTOP();
    // The prefix of page-to-host messages: "about:" on the iPhone, "tuoba:" elsewhere.
    static rt::String SENDING_PROTOCOL();

    // The page bridge script without line feeds and tabs, carrying the page token, or its placeholder
    // where the platform puts the token into pages as they load.
    static rt::String JSCODE;

    // Sets the folders up and prepares the game files when needed; both notices come before it returns.
    // Raises rt::Error without a stage, and for a file-system error while preparing (with the path).
    static void initialize(rt::Stage* stage);
    // Must come before initialize to matter.
    static void setDebugMode(bool mode = true);
    static void setExtensionsToProcess(const std::vector<rt::String>& extensions);

    // Native path of an "applink:/" (working folder) or "doclink:/" (documents folder) address. Raises
    // rt::Error for any other address, and for one whose path leads outside its folder.
    static std::string getFilePath(const rt::String& url);
    // Writes a temporary page (links rewritten, bridge script put in) named <counter>.<extension>.
    static std::filesystem::path createTempFile(const rt::String& contents, bool includeBridge = true,
                                                const rt::String& extension = u"html");
    // Writes "appfile:/<name>" into the working folder, replacing any earlier file.
    static std::filesystem::path createFile(const rt::String& fileName, const rt::String& contents,
                                            bool isHtml = true);

    static rt::String getRootPath();        // address of the prepared copies
    static rt::String getSourceRootPath();  // address of the files as delivered
    static const std::vector<rt::String>& getCachedExtensions();
    // "wwwSource", or "www" on the desktop out of debug mode.
    static rt::String getWorkingDir();
    static rt::Stage* stage();

    // A random 128-bit value in hex that the injected script carries, so the host can tell its own pages
    // from frames of other origins. Made at each start where the platform puts it into pages as they load
    // (Files::putInPages); elsewhere made once per installation and kept in the private storage folder.
    static const rt::String& pageToken();

    // The steps of initialize, usable on their own once the folders are set.
    static void processCache();
    static void preparseFile(const std::filesystem::path& file);
    static rt::String parseAppFile(const rt::String& text);
    // The text with the bridge script element after every "<head>"; links are left as they are.
    static rt::String injectBridge(const rt::String& text);
    static void deleteTempFolder();

    // The page bridge script as the application's resources hold it (UTF-8 text).
    static rt::String readBridgeScript();

    // The notice channel; made by the first addEventListener, until then the other two do nothing.
    static void addEventListener(rt::StringView type, const rt::Listener& l, bool useCapture = false,
                                 int priority = 0);
    static void removeEventListener(rt::StringView type, const rt::Listener& l, bool useCapture = false);
    static bool dispatchEvent(rt::Event& e);

    // Forgets everything, as a new run of the application would start; tests use it to start again.
    static void reset();

private:
    // "appfile:/" + a name ending in "." + one of the extensions; matched by hand, letters folded.
    struct IncludePattern {
        std::vector<rt::String> folded;
        std::vector<std::string> folded8;  // the same in UTF-8, for files rewritten as bytes
        std::vector<std::string> exact8;   // the file-name test, case included
        std::size_t longest = 0;
    };

    static void setFolders();
    static void subscribeTempFolderDeletion();
    static void unsubscribeTempFolderDeletion();
    static void rebuildReplacements();
    static std::filesystem::path workingFolder();
    // topped: set when the page had no <head> and got the bridge at its top.
    static rt::Result<> parseInto(const std::filesystem::path& file, const std::filesystem::path& target,
                                  bool* topped = nullptr);

    static bool _debugMode;
    static const rt::String _document_root;
    static const rt::String _document_source;
    static std::vector<rt::String> _cached_extensions;
    static IncludePattern _appFileIncludeRegexp;
    static rt::Stage* _stage;
    static std::filesystem::path _appCacheFile;
    static rt::String _applicationCacheDirectory;
    static rt::String _applicationRootPath;
    static rt::String _applicationSourcesDirectory;
    static rt::String _applicationInstallSources;  // install folder's "www", for links in desktop debug
    static rt::String _appDocsDirectory;
    static std::filesystem::path _applicationTempDir;
    static rt::String _workingDir;
    static bool _foldersSet;
    static bool _firstRun;
    static unsigned _tempFileCounter;
    static rt::String _pageToken;
    static bool _pageTokenNew;
    static bool _tokenInPages;
    static rt::Application* _lifecycleApp;
    static rt::Listener _onLeave, _onKey;
    static std::unique_ptr<rt::EventDispatcher> _dispatcher;
};

}  // namespace pelmo
