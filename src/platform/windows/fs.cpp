#include "platform/fs.h"

#include "base/io_error.h"
#include "base/path_text.h"
#include "platform/own_files.h"
#include "platform/windows/folders.h"
#include "platform/windows/os_error.h"
#include "platform/windows/own_file.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>
#include <windows.h>
// These build on the declarations of windows.h.
#include <aclapi.h>

namespace tolvex::platform {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The name itself is opened, never what a reparse point at it stands for.
constexpr DWORD kOwnFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;

std::error_code last_error() {
    return windows_error(GetLastError());
}

void close_keeping_error(HANDLE handle) {
    const DWORD saved = GetLastError();
    CloseHandle(handle);
    SetLastError(saved);
}

// A plain file of one name: no reparse point, no folder, no second name (hard link) reaching it.
bool is_plain_file(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileInformationByHandle(handle, &info) &&
           (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0 &&
           info.nNumberOfLinks == 1;
}

bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
    const auto text = [](const std::filesystem::path& p) {
        std::wstring t = p.lexically_normal().native();
        while (t.size() > 3 && (t.back() == L'\\' || t.back() == L'/'))
            t.pop_back();
        return t;
    };
    const std::wstring left = text(a), right = text(b);
    return CompareStringOrdinal(left.c_str(), static_cast<int>(left.size()), right.c_str(),
                                static_cast<int>(right.size()), TRUE) == CSTR_EQUAL;
}

bool in_machine_temp(const std::filesystem::path& file) {
    return same_folder(file.parent_path(), windows_temp_folder());
}

struct Sid {
    std::vector<BYTE> bytes;
    PSID get() const { return const_cast<BYTE*>(bytes.data()); }
};

std::optional<Sid> user_sid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return std::nullopt;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    const bool read = size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    CloseHandle(token);
    if (!read)
        return std::nullopt;
    const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    const auto* first = static_cast<const BYTE*>(sid);
    return Sid{{first, first + GetLengthSid(sid)}};
}

Sid administrators_sid() {
    Sid sid{std::vector<BYTE>(SECURITY_MAX_SID_SIZE)};
    DWORD size = SECURITY_MAX_SID_SIZE;
    CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid.get(), &size);
    sid.bytes.resize(size);
    return sid;
}

// Whether the file belongs to the user or to the administrators (an elevated program's files
// are the administrators' by default).
bool owned_by_us(HANDLE handle) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return false;
    static const auto user = user_sid();
    static const Sid administrators = administrators_sid();
    const bool ours =
        owner && ((user && EqualSid(owner, user->get())) || EqualSid(owner, administrators.get()));
    LocalFree(descriptor);
    return ours;
}

// Takes the name from what stands there, never following a reparse point and never taking a
// folder's: what is there is renamed to a fresh name beside it, which frees the name even while
// another program holds the file open (as long as it lets the file be deleted), and deleted
// there; what cannot be deleted (a read-only file) stays under that name, out of the way. False
// when the name cannot be had.
bool take_name(const std::filesystem::path& file) {
    const HANDLE handle = CreateFileW(file.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const std::wstring away = own_files::fresh_name_beside(file).native();
    const DWORD name_bytes = static_cast<DWORD>(away.size() * sizeof(wchar_t));
    std::vector<BYTE> buffer(sizeof(FILE_RENAME_INFO) + name_bytes);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = name_bytes;
    std::memcpy(rename->FileName, away.c_str(), name_bytes);
    const bool moved =
        SetFileInformationByHandle(handle, FileRenameInfo, rename, static_cast<DWORD>(buffer.size()));
    FILE_DISPOSITION_INFO gone{TRUE};
    const bool deleted = SetFileInformationByHandle(handle, FileDispositionInfo, &gone, sizeof gone);
    CloseHandle(handle);
    return moved || deleted;
}

// Whether a file that could not be opened is one that stands in the program's way: another
// account's, which denies the program access, or one that another program holds open.
bool in_the_way(DWORD failure) {
    return failure == ERROR_ACCESS_DENIED || failure == ERROR_SHARING_VIOLATION;
}

// The own access list; null, with the last error set, when there is none.
PACL own_acl() {
    const auto& list = windows_files::own_access_list();
    if (list.empty()) {
        SetLastError(ERROR_INVALID_ACL);
        return nullptr;
    }
    return reinterpret_cast<PACL>(const_cast<BYTE*>(list.data()));
}

// For a file of the program's own that was there before this opening: the list it was made with
// may be any, an earlier version's included.
bool give_own_access_list(HANDLE handle) {
    const PACL acl = own_acl();
    if (!acl)
        return false;
    const DWORD result = SetSecurityInfo(handle, SE_FILE_OBJECT,
                                         DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                         nullptr, nullptr, acl, nullptr);
    SetLastError(result);
    return result == ERROR_SUCCESS;
}

// What a file of the program's own is created with: in the machine's temporary folder the own
// access list, protected, so that the file never carries the folder's inherited list, not even
// for the moment between its creation and a change of its list.
class Creation {
public:
    Creation(bool shared_folder, bool inheritable) {
        attributes_.bInheritHandle = inheritable ? TRUE : FALSE;
        if (!shared_folder)
            return;
        const PACL acl = own_acl();
        ready_ = acl && InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
                 SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) &&
                 SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
        attributes_.lpSecurityDescriptor = &descriptor_;
    }
    Creation(const Creation&) = delete;
    Creation& operator=(const Creation&) = delete;

    // False, with the last error set, when the list could not be put into the attributes.
    bool ready() const { return ready_; }
    SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

private:
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    bool ready_ = true;
};

} // namespace

namespace windows_files {

const std::vector<BYTE>& own_access_list() {
    static const std::vector<BYTE> list = [] {
        const auto user = user_sid();
        if (!user)
            return std::vector<BYTE>();
        const Sid administrators = administrators_sid();
        const auto ace_size = [](const Sid& sid) {
            return static_cast<DWORD>(sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sid.get()));
        };
        const DWORD size = sizeof(ACL) + ace_size(*user) + ace_size(administrators);
        std::vector<BYTE> bytes(size);
        auto* acl = reinterpret_cast<PACL>(bytes.data());
        if (!InitializeAcl(acl, size, ACL_REVISION) ||
            !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, user->get()) ||
            !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, administrators.get()))
            return std::vector<BYTE>();
        return bytes;
    }();
    return list;
}

HANDLE open_own_file(const std::filesystem::path& file, Opening opening, bool inheritable) {
    const bool shared_folder = in_machine_temp(file);
    // Append access alone puts every write at the end, as one piece.
    const DWORD access = (opening == Opening::Append ? FILE_APPEND_DATA : GENERIC_WRITE) |
                         FILE_READ_ATTRIBUTES | (shared_folder ? READ_CONTROL | WRITE_DAC : 0);
    Creation creation(shared_folder, inheritable);
    if (!creation.ready())
        return INVALID_HANDLE_VALUE;
    HANDLE handle =
        CreateFileW(file.c_str(), access, kShareAll, creation.attributes(), OPEN_ALWAYS, kOwnFlags, nullptr);
    // In the folder every account shares, a file the program may not open is another's.
    if (handle == INVALID_HANDLE_VALUE && !(shared_folder && in_the_way(GetLastError())))
        return handle;
    bool made_now = handle != INVALID_HANDLE_VALUE && GetLastError() != ERROR_ALREADY_EXISTS;
    if (handle == INVALID_HANDLE_VALUE || !is_plain_file(handle) || (shared_folder && !owned_by_us(handle))) {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
        // Takes the name itself, never what it stands for; made anew, exclusively, or not at all.
        if (!take_name(file))
            return INVALID_HANDLE_VALUE;
        handle = CreateFileW(file.c_str(), access, kShareAll, creation.attributes(), CREATE_NEW, kOwnFlags,
                             nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return handle;
        made_now = true;
    }
    FILE_END_OF_FILE_INFO start{};
    if ((shared_folder && !made_now && !give_own_access_list(handle)) ||
        (opening == Opening::Empty &&
         !SetFileInformationByHandle(handle, FileEndOfFileInfo, &start, sizeof start))) {
        close_keeping_error(handle);
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

DWORD write_all(HANDLE handle, std::string_view bytes) {
    while (!bytes.empty()) {
        // WriteFile takes a 32-bit length.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr))
            return GetLastError();
        bytes.remove_prefix(written);
    }
    return 0;
}

FreshFile create_fresh_file(const std::filesystem::path& target, std::wstring_view suffix) {
    Creation creation(in_machine_temp(target), false);
    if (!creation.ready())
        return {};
    for (int attempt = 0;; ++attempt) {
        auto path = own_files::fresh_name_beside(target);
        path += suffix;
        const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, creation.attributes(), CREATE_NEW,
                                          kOwnFlags, nullptr);
        if (handle != INVALID_HANDLE_VALUE)
            return {handle, std::move(path)};
        const DWORD failure = GetLastError();
        if ((failure != ERROR_FILE_EXISTS && failure != ERROR_ALREADY_EXISTS) ||
            attempt + 1 == own_files::kFreshNameTries)
            return {};
    }
}

} // namespace windows_files

std::optional<std::string> read_file_shared(const std::filesystem::path& file) {
    // Sharing read, write and delete: the engine and the loggers keep their logs open.
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::string text;
    char buf[64 * 1024];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(handle, buf, sizeof buf, &got, nullptr)) {
            CloseHandle(handle);
            return std::nullopt;
        }
        if (got == 0)
            break;
        text.append(buf, got);
    }
    CloseHandle(handle);
    return text;
}

std::error_code create_folders(const std::filesystem::path& folder) {
    const auto is_folder = [](const std::filesystem::path& path) {
        const DWORD attributes = GetFileAttributesW(path.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    };
    if (is_folder(folder))
        return {};
    // Only missing parents are made: a file in a parent's place fails as the system says.
    const auto parent = folder.parent_path();
    if (!parent.empty() && parent != folder && GetFileAttributesW(parent.c_str()) == INVALID_FILE_ATTRIBUTES)
        if (const auto ec = create_folders(parent))
            return ec;
    if (CreateDirectoryW(folder.c_str(), nullptr))
        return {};
    const DWORD failure = GetLastError();
    // Made meanwhile by someone else.
    if (failure == ERROR_ALREADY_EXISTS && is_folder(folder))
        return {};
    return windows_error(failure);
}

std::error_code prepare_machine_temp(const std::filesystem::path&) {
    return {};
}

// ---- the open files

struct OpenFile {
    HANDLE handle = INVALID_HANDLE_VALUE;
};

void OpenFileCloser::operator()(OpenFile* file) const noexcept {
    if (file->handle != INVALID_HANDLE_VALUE)
        CloseHandle(file->handle);
    delete file;
}

namespace {

OpenFileHandle hold(HANDLE handle) {
    return OpenFileHandle(new OpenFile{handle});
}

} // namespace

std::optional<OwnFileReader> OwnFileReader::open(const std::filesystem::path& file) {
    const HANDLE handle =
        CreateFileW(file.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, kOwnFlags, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    auto held = hold(handle);
    if (!is_plain_file(handle))
        return std::nullopt;
    return OwnFileReader(std::move(held));
}

std::optional<std::size_t> OwnFileReader::read(char* buffer, std::size_t size) {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!ReadFile(file_->handle, buffer, want, &got, nullptr))
        return std::nullopt;
    return got;
}

bool OwnFileReader::rewind() {
    return SetFilePointerEx(file_->handle, LARGE_INTEGER{}, nullptr, FILE_BEGIN);
}

std::optional<std::uint64_t> OwnFileReader::seek_to_last(std::uint64_t bytes) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file_->handle, &size))
        return std::nullopt;
    const auto end = static_cast<std::uint64_t>(size.QuadPart);
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(end > bytes ? end - bytes : 0);
    if (!SetFilePointerEx(file_->handle, at, nullptr, FILE_BEGIN))
        return std::nullopt;
    return static_cast<std::uint64_t>(at.QuadPart);
}

std::optional<AppendFile> AppendFile::open(const std::filesystem::path& file) {
    const HANDLE handle = windows_files::open_own_file(file, windows_files::Opening::Append, false);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    return AppendFile(hold(handle));
}

bool AppendFile::append(std::string_view bytes) {
    DWORD written = 0;
    return WriteFile(file_->handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

Result<NewFile> NewFile::beside(const std::filesystem::path& target) {
    auto made = windows_files::create_fresh_file(target);
    if (made.handle == INVALID_HANDLE_VALUE)
        return Err(io_error_text(last_error()));
    return NewFile(hold(made.handle), std::move(made.path), target);
}

std::error_code NewFile::write(std::string_view bytes) {
    if (const DWORD failure = windows_files::write_all(file_->handle, bytes))
        return windows_error(failure);
    position_ += bytes.size();
    return {};
}

std::error_code NewFile::seek(std::uint64_t offset) {
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(file_->handle, to, nullptr, FILE_BEGIN))
        return last_error();
    position_ = offset;
    return {};
}

std::error_code NewFile::commit() {
    const HANDLE handle = std::exchange(file_->handle, INVALID_HANDLE_VALUE);
    std::error_code ec;
    // On the disk before it takes the name, and the name on the disk before this returns, so that
    // a power loss finds the old file or the new one whole, never an empty one. A rename over the
    // target replaces what stands there, a link included, and follows nothing. In the folder every
    // account shares, another's file that the rename may not replace gives its name up first.
    const auto rename = [this] {
        return MoveFileExW(path_.c_str(), target_.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    };
    if (!FlushFileBuffers(handle))
        ec = last_error();
    if (!CloseHandle(handle) && !ec)
        ec = last_error();
    if (!ec && !rename() &&
        !(in_the_way(GetLastError()) && in_machine_temp(target_) && take_name(target_) && rename()))
        ec = last_error();
    if (ec)
        discard();
    else
        file_.reset();
    return ec;
}

Result<std::filesystem::path> current_exe() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD got = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (got == 0)
            return Err(win32_error_text(GetLastError()));
        if (got < buf.size()) {
            buf.resize(got);
            return std::filesystem::path(buf);
        }
        buf.resize(buf.size() * 2);
    }
}

std::optional<std::vector<FolderEntry>> list_folder(const std::filesystem::path& folder) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder / L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::vector<FolderEntry> entries;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..")
            continue;
        FolderEntry entry;
        entry.name = path_text(std::filesystem::path(name));
        entry.path = folder / name;
        const bool reparse = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        // dwReserved0 holds the reparse tag; 0x20000000 marks tags that stand for another name.
        if (reparse && (data.dwReserved0 & 0x20000000u) != 0)
            entry.kind = FolderEntry::Kind::Link;
        else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            entry.kind = FolderEntry::Kind::Folder;
        entries.push_back(std::move(entry));
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return entries;
}

ProgramFiles program_files() {
    return {{L"C:\\Program Files", L"C:\\Program Files (x86)"}, ".exe", '\\'};
}

std::vector<std::filesystem::path> desktop_entry_folders() {
    return {};
}

std::string_view system_name() {
    return "Windows";
}

} // namespace tolvex::platform
