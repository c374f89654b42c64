#pragma once
// Work on a sequence of pieces by helper threads, taken back in order.
//
// The calling thread (the owner) runs `take` for the pieces 0, 1, 2, ... in
// that order, while the helpers run `work` on pieces ahead of it. A piece is
// worked in slot `piece % depth`, and a helper starts piece p only once the
// owner has taken piece p - depth, so at most `depth` pieces are in flight:
// memory is the slots', whatever the number of pieces.
//
// The helpers are threads of the process's pool (host/thread_pool.h), lent
// for the call and kept for the next one; none is started for 0 helpers.
// They run with every signal blocked but those a fault of their own raises,
// so stop signals reach the owner alone, whose handlers clean up. A failure
// in a helper stops every helper from starting another piece and is rethrown
// on the owner at its next take; a failure in `take` stops them the same
// way. Either way no helper is still working on the call's pieces when
// RunOrdered returns or throws, so the slots may go.
//
// A call may be made while another runs (from `take` or from `work`): it is
// lent threads of its own. Where the pool has none left to lend (it holds
// kMostThreads, every one lent) or the system starts no more, a call gets
// fewer helpers than asked for, down to none; the owner then works each
// piece itself, right before taking it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace host {

// How many pieces to keep in flight for `helpers` helpers: enough that a
// helper finding its piece slow does not hold the others up, few enough that
// the pieces stay in the shared cache between helper and owner.
inline unsigned DepthFor(unsigned helpers) { return helpers + helpers / 2 + 1; }

using PieceWork = std::function<void(std::uint64_t piece, unsigned slot)>;

void RunOrdered(unsigned helpers, std::uint64_t pieces, unsigned depth, const PieceWork& work, const PieceWork& take);

// Where the order does not matter: `work(piece, worker)` runs once for each
// piece, on whichever worker is free, and the call returns when all are
// done. The workers are the helpers (0 .. helpers - 1) and the calling
// thread itself (`helpers`), which between its pieces tells `watch` (when
// given) a few times a second how many pieces are done, for a progress
// figure. The same failure and signal rules hold; with no helper to be had,
// the calling thread works on every piece.
using PiecesDone = std::function<void(std::uint64_t done)>;
void RunEach(unsigned helpers, std::uint64_t pieces, const PieceWork& work, const PiecesDone& watch = {});

// One helper makes a stream of bytes while the calling thread takes them in
// order behind it: `make(hand)` runs on the helper and passes its bytes to
// `hand`, which copies them into `depth` buffers of `blockBytes` (waiting
// while all are full); the owner runs `take` on each buffer as it fills.
// A failure in `make` is rethrown on the owner once the bytes made before
// it are taken; a failure in `take` makes the next `hand` end `make` early,
// and is rethrown once the helper has ended. The same signal rules hold.
// With no helper to be had, `make` runs on the calling thread and `hand`
// gives each block's worth of bytes to `take` at once.
using HandBytes = std::function<void(std::span<const std::byte> bytes)>;
void RunBehind(std::size_t blockBytes, unsigned depth, const std::function<void(const HandBytes& hand)>& make,
               const HandBytes& take);

}  // namespace host
