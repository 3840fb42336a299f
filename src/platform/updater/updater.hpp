#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "platform/updater/minisign.hpp"
#include "platform/updater/release.hpp"
#include "platform/updater/work_folder.hpp"

// The updater facility: asks the maker's release endpoint whether a newer version is published, downloads
// its package, checks the package's minisign signature against the built-in key and installs it over the
// program's folder. The calls block; run them on a worker thread.
namespace corvella::updater {

// The longest release description read: far beyond any release notes.
inline constexpr std::size_t max_release_description = std::size_t{1} << 20;

struct UpdaterSettings {
    std::vector<std::string> endpoints; // https addresses with {{target}}, {{arch}}, {{current_version}}
    std::string pubkey;                 // base64 of a minisign public-key file
    std::string current_version;        // the running version
    std::filesystem::path program_folder;
    std::string target = "linux";
    std::string arch = machine_arch();
    // A download that receives no byte for this long fails.
    std::chrono::seconds download_stall_limit{30};
};

// The settings from the configuration's updater object ({"endpoints": [...], "pubkey": "..."}).
std::expected<UpdaterSettings, Error> settings_from_config(const nlohmann::json& config,
                                                           std::string current_version,
                                                           std::filesystem::path program_folder);

struct FoundUpdate {
    std::uint64_t handle = 0; // names the update in download_and_install
    std::string version;
    std::string date;
    std::string body;
    std::string current_version;
    Release release;
};

// The page's view of a found update: {available, version, date, body, currentVersion, handle}.
nlohmann::json to_page_json(const FoundUpdate& update);

// What the download reports as it goes: started (once, with the announced size if any), one call per
// piece received, finished (once, when the whole package is in).
struct DownloadProgress {
    std::function<void(std::optional<std::uint64_t> content_length)> started;
    std::function<void(std::uint64_t chunk_length)> chunk;
    std::function<void()> finished;
};

class Updater {
public:
    explicit Updater(UpdaterSettings settings);

    // Asks each endpoint in turn until one answers: 204 means no update; 200 describes a release, an update
    // when its version is newer than the running one. The answer replaces what an earlier check found: the
    // update found is kept for download_and_install, and "no update" forgets it. When the program's folder
    // was not made by an install or holds anything the install did not put there (check_installed_folder),
    // or this user cannot replace it, the answer is "no update" without asking (and a warning says why,
    // once). A description longer than max_release_description fails the check.
    std::expected<std::optional<FoundUpdate>, Error> check();

    // Downloads the update that the last check found (if `handle` is given, only when it names that one)
    // into a temporary file, checks its signature and that its trusted comment names this version for this
    // system and architecture ("corvella 1.2.3 linux x86_64"), and only then installs it over the program's
    // folder. One at a time: a call while another runs is refused.
    std::expected<void, Error> download_and_install(std::optional<std::uint64_t> handle,
                                                    const DownloadProgress& progress);

    // remove_stale_update_files for this program's folder and the system's temporary folder.
    void remove_stale_files() const;

private:
    std::expected<void, Error> install(const FoundUpdate& update, const DownloadProgress& progress);

    UpdaterSettings m_settings;
    std::mutex m_mutex;
    std::optional<FoundUpdate> m_found;
    std::uint64_t m_next_handle = 1;
    std::atomic<bool> m_installing{false};
    std::atomic<bool> m_told_not_replaceable{false};
};

} // namespace corvella::updater
