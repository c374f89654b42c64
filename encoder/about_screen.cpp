#include "encoder/about_screen.h"

#include <cstdint>
#include <string>

#include "host/program.h"
#include "host/screen/graphics_screen.h"
#include "host/whole_numbers.h"

namespace vlz {

// Lines 22 to 25 are left empty: the signature stands apart above the prompt.
const std::array<std::string_view, 27> kAboutLines = {
    " VLUMO V1.2",
    "created by the vlumo team.",
    "it uses the `Huffman` algorithm to encode/",
    "decode files.the program was created using",
    "C++20 and a plain text editor.",
    "it works under windows in Dos mode.After a",
    "few futille attempts of creating just one",
    "file for en-/decoding i decided to write 2",
    "seperate files.When distrubuting .VLZ files",
    "you can also distribute with it the unvlumo",
    "file and a batchfile containing something",
    "like this: ",
    "          echo decoding files...",
    "          unvlumo game.vlz",
    "          unvlumo data.vlz",
    "          unvlumo hscore.vlz",
    "          echo done!",
    "in this way it is easy to decode files.",
    "For any questions,comments,etc.you may",
    "write an e-mail to team@vlumo.example.org or",
    "visit http://www.vlumo.example.org",
    "",
    "",
    "",
    "",
    "                       the vlumo team",
    "---------> Press any key <---------",
};

void WriteAboutText(host::screen::Frame& frame) {
    frame.Clear();
    frame.SetTextColour(4);
    for (const std::string_view line : kAboutLines) frame.PrintLine(line);
}

void MeltScreen(host::screen::Frame& frame, const std::function<void()>& afterPass) {
    for (double s = 10.0; s >= 1.0; s -= 1.0) {
        for (std::int16_t x = 0; x <= 360; ++x) {
            // The row step is a 16-bit integer, -s rounded to nearest.
            const auto step = static_cast<std::int16_t>(host::NearestWhole(-s));
            // Read and write alternate, bottom row first: in the pass with
            // s = 1 each row moves down one, and row 0 keeps its colour.
            for (int y = 460; y >= 0; y += step) frame.SetPixel(x, y + 1, frame.ReadPixel(x, y));
        }
        afterPass();
    }
}

int ShowAboutScreen() {
    host::Step step("ShowAboutScreen");
    host::screen::SelectGraphicsScreen();
    host::screen::Frame& frame = host::screen::GraphicsFrame();
    WriteAboutText(frame);
    host::screen::Pause(5.0);
    std::string key;
    while ((key = host::screen::PollKey()).empty()) {
    }
    if (StartsMelt(key)) {
        host::Step melt("MeltScreen");
        MeltScreen(frame, [] {
            host::screen::ShowScreen();
            host::screen::Pause(1.0);
        });
    }
    return 0;
}

}  // namespace vlz
