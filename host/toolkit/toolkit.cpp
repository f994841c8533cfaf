#include "toolkit.h"

#ifdef _WIN32
#include <windows.h>

#include "open_shared.h"
#else
#include <dlfcn.h>
#include <elf.h>
#include <sys/mman.h>
#include <unistd.h>
#include <climits>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <filesystem>

#include "sgi_host_kernel.h"

namespace toolkit {

namespace {

#ifdef _WIN32
const char kModuleFile[] = "sgifilter.dll";
#else
const char kModuleFile[] = "sgifilter.so";
#endif

// Resolves one export to an untyped pointer, null when it is absent; the caller casts it to the
// matching function type.
void *bind(void *handle, const char *name) {
#ifdef _WIN32
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(handle), name));
#else
    return dlsym(handle, name);
#endif
}

} // namespace

std::unique_ptr<FilterModule> FilterModule::open(const std::string &path, Binding binding,
                                                 std::string *error) {
#ifdef _WIN32
    void *handle = LoadLibraryW(host::wideName(path.c_str()).c_str()); // a UTF-8 name
    if (handle == nullptr) {
        if (error) *error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
        return nullptr;
    }
#else
    if (binding == Binding::ByOrdinal) {
        // A shared object has no ordinals: its exports are names only.
        if (error) *error = "binding by ordinal needs a Windows DLL";
        return nullptr;
    }
    // RTLD_NOW resolves every undefined function at load time, so a missing one fails here with a
    // reason instead of at the first call; RTLD_LOCAL keeps the module's symbols from satisfying
    // other libraries.
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror() clears its message when read, so it is called once and the result kept.
        const char *reason = dlerror();
        if (error) *error = reason ? reason : "cannot load " + path;
        return nullptr;
    }
#endif
    // From here the object owns the handle: the early return below for a missing entry point also
    // unloads the library, through the destructor.
    std::unique_ptr<FilterModule> module(new FilterModule(handle));
    if (binding == Binding::ByOrdinal) {
        module->info = reinterpret_cast<FltInfoFn>(module->entryByOrdinal(100));
        module->load = reinterpret_cast<FltLoadFn>(module->entryByOrdinal(101));
        module->save = reinterpret_cast<FltSaveFn>(module->entryByOrdinal(102));
    } else {
        module->info = reinterpret_cast<FltInfoFn>(module->entryByName("fltInfo"));
        module->load = reinterpret_cast<FltLoadFn>(module->entryByName("fltLoad"));
        module->save = reinterpret_cast<FltSaveFn>(module->entryByName("fltSave"));
    }
    if (!module->info || !module->load || !module->save) {
        if (error) *error = path + " lacks a filter entry point (fltInfo, fltLoad, fltSave)";
        return nullptr;
    }
    return module;
}

// Unloading leaves info, load and save dangling, along with any pointer obtained from
// entryByName() or entryByOrdinal().
FilterModule::~FilterModule() {
#ifdef _WIN32
    FreeLibrary(static_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
}

void *FilterModule::entryByName(const char *name) const { return bind(handle_, name); }

void *FilterModule::entryByOrdinal(int ordinal) const {
#ifdef _WIN32
    // GetProcAddress takes an ordinal in place of a name when the pointer's value fits in its low
    // 16 bits, so 100 is passed as the address 100 and is never read as text.
    return bind(handle_, reinterpret_cast<const char *>(static_cast<uintptr_t>(ordinal)));
#else
    (void)ordinal;
    return nullptr;
#endif
}

std::string defaultModulePath() {
    std::string exe;
#ifdef _WIN32
    wchar_t buffer[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    exe = host::utf8Name(buffer, static_cast<int>(n));
    std::size_t slash = exe.find_last_of("\\/");
#else
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n > 0) exe.assign(buffer, static_cast<std::size_t>(n));
    std::size_t slash = exe.find_last_of('/');
#endif
    std::string dir = slash == std::string::npos ? std::string(".") : exe.substr(0, slash);
#ifdef _WIN32
    // The system's own separator, so that the name shown reads as one path.
    const std::string beside = dir + "\\" + kModuleFile;
#else
    const std::string beside = dir + "/" + kModuleFile;
#endif
#ifdef SGI_MODULE_DIR_FROM_BINDIR
    // Installed, the program lies in bin/ and the module in a private
    // library folder that cmake/install.cmake names relative to bin/; a
    // build tree has the module beside the program, and that one wins. The
    // program's path is resolved, so ".." can be taken off it as text.
    const std::string installed = dir + "/" SGI_MODULE_DIR_FROM_BINDIR "/" + kModuleFile;
    if (access(beside.c_str(), F_OK) != 0 && access(installed.c_str(), F_OK) == 0)
        return std::filesystem::path(installed).lexically_normal().string();
#endif
    return beside;
}

#ifndef _WIN32
namespace {

// The text of the module's version note ("sgifilter", type 1) from the
// note sections of a 32-bit ELF file, read without loading it; false when
// the file is no such ELF file or carries no such note. Every size is the
// file's claim and checked against what was read.
bool readVersionNote(std::FILE *file, std::string *desc) {
    Elf32_Ehdr header;
    if (std::fread(&header, sizeof header, 1, file) != 1 || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS32 || header.e_shentsize != sizeof(Elf32_Shdr))
        return false;
    constexpr char kOwner[] = "sgifilter";
    for (unsigned i = 0; i < header.e_shnum; ++i) {
        Elf32_Shdr section;
        if (fseeko(file, static_cast<off_t>(header.e_shoff) + i * static_cast<off_t>(sizeof section), SEEK_SET) != 0 ||
            std::fread(&section, sizeof section, 1, file) != 1)
            return false;
        if (section.sh_type != SHT_NOTE || section.sh_size > (1u << 16)) continue;
        std::vector<char> notes(section.sh_size);
        if (fseeko(file, section.sh_offset, SEEK_SET) != 0 ||
            std::fread(notes.data(), 1, notes.size(), file) != notes.size())
            return false;
        for (std::size_t at = 0; notes.size() - at >= sizeof(Elf32_Nhdr);) {
            Elf32_Nhdr note;
            std::memcpy(&note, notes.data() + at, sizeof note);
            const std::size_t name = at + sizeof note, nameSize = (note.n_namesz + 3u) & ~3u,
                              descSize = (note.n_descsz + 3u) & ~3u;
            if (nameSize > notes.size() - name || descSize > notes.size() - name - nameSize) break;
            if (note.n_type == 1 && note.n_namesz == sizeof kOwner &&
                std::memcmp(notes.data() + name, kOwner, sizeof kOwner) == 0) {
                desc->assign(notes.data() + name + nameSize, note.n_descsz);
                return true;
            }
            at = name + nameSize + descSize;
        }
    }
    return false;
}

} // namespace
#else
namespace {

// One text of the resource's first language, or "" when it has none.
std::string versionText(const std::vector<char> &resource, const char *key) {
    // Matches the resource's layout of two 16-bit words. The pointer is set to point into the
    // resource buffer, so nothing is freed here.
    struct Translation {
        WORD language, codePage;
    } *translation = nullptr;
    UINT size = 0;
    if (!VerQueryValueW(resource.data(), L"\\VarFileInfo\\Translation",
                        reinterpret_cast<void **>(&translation), &size) ||
        size < sizeof *translation)
        return {};
    char query[64];
    // Language 0x0409 with code page 0x04b0 and key "FileVersion" gives
    // \StringFileInfo\040904b0\FileVersion.
    std::snprintf(query, sizeof query, "\\StringFileInfo\\%04x%04x\\%s",
                  translation->language, translation->codePage, key);
    const std::wstring wideQuery(query, query + std::strlen(query)); // ASCII
    wchar_t *text = nullptr;
    if (!VerQueryValueW(resource.data(), wideQuery.c_str(), reinterpret_cast<void **>(&text), &size) || size == 0)
        return {};
    // wcsnlen stops at the NUL, which keeps it out of the result, and never reads past size when
    // there is none.
    return host::utf8Name(text, static_cast<int>(wcsnlen(text, size))); // size counts characters
}

} // namespace
#endif

bool moduleVersion(const std::string &path, ModuleVersion *version, std::string *error) {
    *version = ModuleVersion{};
#ifdef _WIN32
    DWORD ignored = 0;
    const std::wstring name = host::wideName(path.c_str());
    const DWORD size = GetFileVersionInfoSizeW(name.c_str(), &ignored);
    if (size == 0) {
        const DWORD reason = GetLastError();
        // A readable file without the resource is not a failure.
        if (reason == ERROR_RESOURCE_DATA_NOT_FOUND || reason == ERROR_RESOURCE_TYPE_NOT_FOUND)
            return true;
        if (error) *error = "cannot read " + path + " (error " + std::to_string(reason) + ")";
        return false;
    }
    std::vector<char> resource(size);
    if (!GetFileVersionInfoW(name.c_str(), 0, size, resource.data())) {
        if (error) *error = "cannot read " + path + " (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    version->hasResource = true;
    version->fileVersion = versionText(resource, "FileVersion");
    version->productVersion = versionText(resource, "ProductVersion");
    version->description = versionText(resource, "FileDescription");
    version->licence = versionText(resource, "License");
    return true;
#else
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        if (error) *error = "cannot read " + path + " (" + std::strerror(errno) + ")";
        return false;
    }
    std::string desc;
    const bool found = readVersionNote(file, &desc);
    std::fclose(file);
    if (!found) return true;
    // The note's text: version, description and licence, each ended by a
    // NUL (src/module/version_note.cpp).
    std::vector<std::string> fields;
    for (std::size_t at = 0; at < desc.size() && fields.size() < 3;) {
        const std::size_t end = std::min(desc.find('\0', at), desc.size());
        fields.push_back(desc.substr(at, end - at));
        at = end + 1;
    }
    fields.resize(3);
    version->hasResource = true;
    version->fileVersion = version->productVersion = fields[0];
    version->description = fields[1];
    version->licence = fields[2];
    return true;
#endif
}

Bitmap Bitmap::make(std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel,
                    std::int32_t viewPerspective) {
    Bitmap b;
    b.desc.width = width;
    b.desc.height = height;
    b.desc.bitsPerPixel = bitsPerPixel;
    b.desc.viewPerspective = viewPerspective;
    b.desc.colorOrder = COLOR_ORDER_RGB;
    // An empty or negative size keeps its descriptor but gets no pixels.
    if (width <= 0 || height <= 0) return b;
    const std::size_t size = static_cast<std::size_t>(width) * height * b.channels();
    // Sized before the first touch, so that a large bitmap can ask for huge
    // pages: the page faults of 4 KiB pages cost more than reading a file.
    b.pixels.reserve(size);
#if defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(b.pixels.data());
    // Rounds inward to whole 2 MiB pages, so memory outside the buffer is not advised. With begin
    // 0x101000 and size 0x500000, first is 0x200000 and last 0x600000, so 4 MiB are advised. The
    // result is ignored because this is only a hint.
    const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1), last = (begin + size) & ~(kHuge - 1);
    if (last > first) madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
#endif
    // Stays within the reserved capacity, so the buffer does not move away from the advised range;
    // the zero fill is the first touch.
    b.pixels.resize(size);
    return b;
}

std::int32_t probeFile(const FilterModule &module, const char *path, ImageFileInfo *info) {
    std::int32_t handle = hostFileOpen(path, HOST_O_BINARY, HOST_S_IREAD);
    if (handle < 0) return STATUS_OPEN_FAILED;
    FilterInfoArgs args{};
    args.fileHandle = handle;
    args.info = info;
    std::int32_t status = module.info(&args);
    // The module leaves the handle open, so it is closed here whatever the status.
    hostFileClose(handle);
    return status;
}

} // namespace toolkit
