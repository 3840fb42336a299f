#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

// The folders the updater works in: the download's folder in the temporary folder and the staging folder
// beside the program's folder. Each holds a marker file from the moment it is made and is locked while
// in use, so that what a killed install left behind can be told from anything else with a similar name.
// Any thread.
namespace corvella::updater {

// The file that shows a folder was made by the updater.
inline constexpr std::string_view work_folder_marker = "made-by-corvella-updater";

class WorkFolder {
public:
    // Makes "<parent>/<prefix>XXXXXX" (open to this user alone) with the marker in it, and holds its lock
    // until the folder goes. The error is the system's reason.
    static std::expected<WorkFolder, std::string> create(const std::filesystem::path& parent, std::string_view prefix);

    WorkFolder(WorkFolder&& other) noexcept;
    WorkFolder& operator=(WorkFolder&&) = delete;
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    // Removes the folder with everything in it.
    ~WorkFolder();

    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

private:
    WorkFolder(std::filesystem::path path, int lock) : m_path(std::move(path)), m_lock(lock) {}

    std::filesystem::path m_path;
    int m_lock = -1; // the folder's descriptor, holding its lock
};

// Removes the work folders that installs ended before they could clean up left behind: the downloads'
// ("corvella-update-XXXXXX" in `temporary_folder`) and the staging folders (".<name>.update-XXXXXX" beside
// the program's folder). Only folders of this user that hold the marker and that no running install
// holds are removed; nothing is opened before it is known to be such a folder, no link is followed, and
// everything is removed relative to the folder's descriptor. Nothing else is touched.
void remove_stale_update_files(const std::filesystem::path& temporary_folder,
                               const std::filesystem::path& program_folder);

} // namespace corvella::updater
