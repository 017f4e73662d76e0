#pragma once

#include <QLibrary>
#include <span>
#include <stdexcept>
#include <string>

namespace audio {

// A library's file name as QLibrary takes it: "fluidsynth" with version 3 is libfluidsynth.so.3.
struct LibraryName {
    const char* name;
    int version;  // -1: the name as it stands
};

// Loads the first of the names that loads into `library`, which keeps it loaded for the rest of
// the run. Throws std::runtime_error with every name's reason.
inline void load_first(QLibrary& library, std::span<const LibraryName> names) {
    library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    std::string reasons;
    for (const LibraryName& candidate : names) {
        library.setFileNameAndVersion(QString::fromLatin1(candidate.name), candidate.version);
        if (library.load()) {
            return;
        }
        reasons += (reasons.empty() ? "" : "; ") + library.errorString().toStdString();
    }
    throw std::runtime_error(reasons);
}

// A function of a library loaded at run time; throws std::runtime_error when the library lacks it.
template <typename Function>
void bind(QLibrary& library, Function& function, const char* name) {
    function = reinterpret_cast<Function>(library.resolve(name));
    if (function == nullptr) {
        throw std::runtime_error(library.fileName().toStdString() + " lacks " + name);
    }
}

}  // namespace audio
