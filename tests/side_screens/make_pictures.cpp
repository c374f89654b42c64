// Writes the pictures of the side screens into a folder (the build's
// `pictures` target: docs/), so they can be made again after a change.
//
//   make_pictures FOLDER

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/side_screens/pictures.h"

namespace {

bool Write(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_pictures: cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("%s\n", path.c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    // About three seconds of the stream, at the PC's 18 names a second.
    constexpr int kNames = 54;
    int favouritesHeight = 0;
    const host::screen::Frame favourites = pictures::FavouritesScreen(kNames, favouritesHeight);
    const bool ok = Write(folder + "/about-screen.png", pictures::EncodePng(pictures::AboutScreen(), 480)) &&
                    Write(folder + "/favourites-screen.png", pictures::EncodePng(favourites, favouritesHeight));
    return ok ? 0 : 1;
}
