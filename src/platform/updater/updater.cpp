/*
 * Takes an update from configuration through discovery to installation. settings_from_config
 * builds UpdaterSettings from JSON. Updater::check asks the endpoints in turn, keeps the newer
 * release it finds in m_found under m_mutex, and numbers it with a handle. download_and_install
 * copies that remembered offer and runs install, which parses the key, downloads into a
 * TemporaryFile, verifies the signature and its trusted comment, then calls install_package. An
 * update must have been found by check before download_and_install has anything to install.
 */
#include "platform/updater/updater.hpp"

#include <cerrno>
#include <string_view>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include "base/logging.hpp"
#include "platform/updater/updater_log.hpp"
#include "platform/http/http.hpp"
#include "platform/updater/manifest.hpp"
#include "platform/updater/package.hpp"

namespace corvella::updater {
namespace {

namespace fs = std::filesystem;

// Falls back to /tmp when temp_directory_path reports an error.
fs::path temporary_folder()
{
    std::error_code error;
    fs::path folder = fs::temp_directory_path(error);
    return error ? fs::path("/tmp") : folder;
}

// The download: "package.tar.gz" in a work folder of its own in the temporary folder, removed when it goes.
class TemporaryFile {
public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() { close(); }

    // The folder is owned before the open, so it is kept even if the open fails. O_EXCL and
    // O_NOFOLLOW make the open fail rather than reuse an existing file or follow a link at that
    // path, and mode 0600 keeps the download to this user.
    std::expected<void, Error> create()
    {
        auto folder = WorkFolder::create(temporary_folder(), "corvella-update-");
        if (!folder) {
            return std::unexpected(Error{fmt::format("Cannot create a temporary file for the update: {}", folder.error())});
        }
        m_folder.emplace(std::move(*folder));
        m_path = m_folder->path() / "package.tar.gz";
        m_descriptor = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_descriptor < 0) {
            return std::unexpected(Error{fmt::format("Cannot create a temporary file for the update: {}",
                                                     std::system_category().message(errno))});
        }
        return {};
    }

    // Writes every byte: it retries after EINTR and continues after a partial write. A write
    // returning 0 or any other error gives false. This needs a descriptor from a successful
    // create.
    bool write(std::string_view bytes)
    {
        while (!bytes.empty()) {
            const ssize_t written = ::write(m_descriptor, bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
    }

    // The descriptor is reset to -1, so a second call, including the one from the destructor,
    // returns true without closing again. install checks the first result because close can report
    // a failed write.
    bool close()
    {
        if (m_descriptor < 0) {
            return true;
        }
        const bool closed = ::close(m_descriptor) == 0;
        m_descriptor = -1;
        return closed;
    }

    [[nodiscard]] const fs::path& path() const { return m_path; }

private:
    std::optional<WorkFolder> m_folder;
    int m_descriptor = -1;
    fs::path m_path;
};

} // namespace

// "endpoints" must be a non-empty array of strings, kept in their order, and "pubkey" a string;
// any other shape is an error.
std::expected<UpdaterSettings, Error> settings_from_config(const nlohmann::json& config,
                                                           std::string current_version,
                                                           fs::path program_folder)
{
    UpdaterSettings settings;
    const auto endpoints = config.find("endpoints");
    if (endpoints == config.end() || !endpoints->is_array() || endpoints->empty()) {
        return std::unexpected(Error{"The updater has no endpoint"});
    }
    for (const auto& endpoint : *endpoints) {
        if (!endpoint.is_string()) {
            return std::unexpected(Error{"An endpoint of the updater is not a text"});
        }
        settings.endpoints.push_back(endpoint.get<std::string>());
    }
    const auto pubkey = config.find("pubkey");
    if (pubkey == config.end() || !pubkey->is_string()) {
        return std::unexpected(Error{"The updater has no public key"});
    }
    settings.pubkey = pubkey->get<std::string>();
    settings.current_version = std::move(current_version);
    settings.program_folder = std::move(program_folder);
    return settings;
}

// An empty date becomes JSON null rather than an empty text.
nlohmann::json to_page_json(const FoundUpdate& update)
{
    return {
        {"available", true},
        {"version", update.version},
        {"date", update.date.empty() ? nlohmann::json() : nlohmann::json(update.date)},
        {"body", update.body},
        {"currentVersion", update.current_version},
        {"handle", update.handle},
    };
}

Updater::Updater(UpdaterSettings settings) : m_settings(std::move(settings)) {}

void Updater::remove_stale_files() const
{
    remove_stale_update_files(temporary_folder(), m_settings.program_folder);
}

std::expected<std::optional<FoundUpdate>, Error> Updater::check()
{
    // A running version that does not parse ends the check before any network request.
    const auto running = config::parse_semantic_version(m_settings.current_version);
    if (!running) {
        return std::unexpected(Error{fmt::format("The running version {} is not a semantic version",
                                                 m_settings.current_version)});
    }
    // An update is offered only where installing it takes nothing but the program and this user can do it.
    auto replaceable = check_installed_folder(m_settings.program_folder);
    // check_replaceable runs only after check_installed_folder passes, so the error kept is the
    // first one that failed.
    if (replaceable) {
        replaceable = check_replaceable(m_settings.program_folder);
    }
    if (!replaceable) {
        // exchange makes the warning appear once per Updater, even when checks run on several
        // threads.
        if (!m_told_not_replaceable.exchange(true)) {
            log().warn("Updates are not offered: {}. Whoever installed the program updates it; a copy installed "
                       "for one user (cmake --install with --prefix ~/.local) updates itself",
                       replaceable.error().message);
        }
        // Forgetting the earlier offer means download_and_install now reports that there is no
        // update.
        const std::scoped_lock lock(m_mutex);
        m_found.reset();
        return std::nullopt;
    }
    // Holds the latest failure, returned only if no endpoint gives an answer; the first endpoint
    // that answers 204 or 200 decides.
    Error last{"The updater has no endpoint"};
    for (const auto& endpoint : m_settings.endpoints) {
        auto url = expand_endpoint(endpoint, m_settings.target, m_settings.arch, m_settings.current_version);
        if (!url) {
            last = url.error();
            continue;
        }
        auto reply = http::get(
            {.url = *url, .headers = {{"Accept", "application/json"}}, .reply_limit = max_release_description});
        if (!reply) {
            last = Error{fmt::format("Cannot reach the update endpoint {}: {}", *url, reply.error().message)};
            log().warn("{}", last.message);
            continue;
        }
        // 204 means there is no update, and the remaining endpoints are not asked.
        if (reply->status == 204) {
            const std::scoped_lock lock(m_mutex);
            m_found.reset();
            return std::nullopt;
        }
        if (reply->status != 200) {
            last = Error{fmt::format("The update endpoint {} answered with status {}", *url, reply->status)};
            log().warn("{}", last.message);
            continue;
        }
        auto release = parse_release(reply->body);
        // A malformed description ends the check with its error without asking the remaining
        // endpoints.
        if (!release) {
            return std::unexpected(release.error());
        }
        // parse_release has already checked that the version parses, so `offered` holds a value.
        const auto offered = config::parse_semantic_version(release->version);
        // An offer equal to or older than the running version is no update; running 1.2.0, an
        // offered 1.2.0-rc.1 compares as less.
        if (compare_versions(*offered, *running) <= 0) {
            const std::scoped_lock lock(m_mutex);
            m_found.reset();
            return std::nullopt;
        }
        // Each found update takes the next handle under the lock, so a handle from an earlier
        // check no longer matches m_found.
        const std::scoped_lock lock(m_mutex);
        FoundUpdate update{
            .handle = m_next_handle++,
            .version = release->version,
            .date = release->pub_date,
            .body = release->notes,
            .current_version = m_settings.current_version,
            .release = std::move(*release),
        };
        // Only the latest answer counts: an update found before is forgotten.
        m_found = update;
        return update;
    }
    return std::unexpected(std::move(last));
}

std::expected<void, Error> Updater::download_and_install(std::optional<std::uint64_t> handle,
                                                         const DownloadProgress& progress)
{
    // The offer is copied under the lock, so install runs without holding the mutex while check
    // may replace m_found.
    std::optional<FoundUpdate> update;
    {
        const std::scoped_lock lock(m_mutex);
        // Without a handle, whichever update was found last is installed.
        if (m_found && (!handle || m_found->handle == *handle)) {
            update = m_found;
        }
    }
    if (!update) {
        return std::unexpected(Error{"There is no update to install"});
    }
    // The atomic exchange refuses a second concurrent install; the flag is cleared after install
    // returns, whatever its result.
    if (m_installing.exchange(true)) {
        return std::unexpected(Error{"An update is already being installed"});
    }
    auto installed = install(*update, progress);
    m_installing = false;
    return installed;
}

std::expected<void, Error> Updater::install(const FoundUpdate& update, const DownloadProgress& progress)
{
    // The key first: a build with a broken key downloads nothing.
    auto key = parse_public_key_base64(m_settings.pubkey);
    if (!key) {
        return std::unexpected(key.error());
    }
    // The download and its work folder go with `package` on every return path below.
    TemporaryFile package;
    if (auto created = package.create(); !created) {
        return std::unexpected(created.error());
    }
    log().info("Downloading the update {} from {}", update.version, update.release.url);
    // Records whether the last piece was written, and is also returned to the download as the
    // piece's result.
    bool written = true;
    const http::DownloadSink sink{
        .started = [&](std::optional<std::uint64_t> length) {
            if (progress.started) {
                progress.started(length);
            }
        },
        .piece = [&](std::string_view piece) {
            written = package.write(piece);
            if (written && progress.chunk) {
                progress.chunk(piece.size());
            }
            return written;
        },
    };
    auto downloaded = http::download({.url = update.release.url, .stall_limit = m_settings.download_stall_limit}, sink);
    // Checked before `downloaded`, so a local write failure is reported as such rather than as the
    // download error it caused.
    if (!written) {
        return std::unexpected(Error{fmt::format("Cannot write the update to {}", package.path().string())});
    }
    if (!downloaded) {
        return std::unexpected(Error{fmt::format("Cannot download the update: {}", downloaded.error().message)});
    }
    if (!package.close()) {
        return std::unexpected(Error{fmt::format("Cannot write the update to {}", package.path().string())});
    }
    if (progress.finished) {
        progress.finished();
    }
    // On success, the result holds the signature's trusted comment, which is compared below.
    const auto verified = verify_file(*key, update.release.signature, package.path());
    if (!verified) {
        log().error("The update {} is not installed: {}", update.version, verified.error().message);
        return std::unexpected(verified.error());
    }
    // The release's description is not signed; the trusted comment is. It must name what was offered, so
    // that an older signed package cannot be passed off as a newer version (or another machine's build).
    const std::string meant = fmt::format("corvella {} {} {}", update.version, m_settings.target, m_settings.arch);
    if (*verified != meant) {
        const std::string refusal =
            fmt::format("The update's package is signed as \"{}\", not as \"{}\"", *verified, meant);
        log().error("The update {} is not installed: {}", update.version, refusal);
        return std::unexpected(Error{refusal});
    }
    // Reached only with a complete, closed and verified package.
    if (auto installed = install_package(package.path(), m_settings.program_folder); !installed) {
        log().error("The update {} is not installed: {}", update.version, installed.error().message);
        return std::unexpected(installed.error());
    }
    log().info("Installed the update {} in {}", update.version, m_settings.program_folder.string());
    return {};
}

} // namespace corvella::updater
