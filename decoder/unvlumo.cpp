// unvlumo: restores the files .vlz containers hold, each into its
// container's directory, under the name stored in it.
//
// The road from the command line is decoder/decoder_program.h; each
// container is one run of the decoding steps (decoder/decode_run.h).

#include "decoder/decoder_program.h"
#include "decoder/unvlumo_face.h"
#include "host/failure.h"
#include "host/program.h"

int main(int argc, char** argv) {
    return host::RunProgram("unvlumo", [&] {
        // Inside the program's run: even reading the command line can run
        // out of memory, and that is reported like any failure.
        const host::CommandLine line = host::ParseCommandLine("unvlumo", argc, argv, unvlz::kCommandLineOptions);
        if (!line.error.empty()) throw host::RunRefused(line.error);
        return unvlz::RunDecoder(line);
    });
}
