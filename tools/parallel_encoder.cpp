// The parallel encoder: jobs that code segments from a tree of their own, joined where the
// true run's state and theirs are the same.
#include "tools/parallel_encoder.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "codec/encoder_core.h"
#include "codec/stream_io.h"
#include "platform/files.h"

namespace {

constexpr uint64_t NO_END = UINT64_MAX;

// The input file, read at explicit offsets so that jobs share it without
// sharing a position, and never at or past limit: the size it had plus one
// byte, enough to tell that it grew without following the growth. furthest
// is the end of the furthest read of any thread.
struct TInputFile {
    FILE* file;
    uint64_t limit;
    std::atomic<uint64_t> furthest{0};

    bool Read(uint64_t offset, void* buffer, size_t count, size_t* got, std::string* error) {
        count =
            offset >= limit ? 0 : static_cast<size_t>(std::min<uint64_t>(count, limit - offset));
        if (!ReadAt(file, offset, buffer, count, got, error)) return false;
        if (*got == 0) return true;  // at or past the end: nothing read
        const uint64_t end = offset + *got;
        uint64_t seen = furthest.load();
        while (end > seen && !furthest.compare_exchange_weak(seen, end)) {
        }
        return true;
    }
};

// A stretch of the input from an offset on; a read error is kept for the caller.
struct TOffsetSource {
    TInputFile* file;
    uint64_t offset;
    bool failed = false;
    std::string error;

    size_t Read(uint8_t* buffer, size_t count) {
        size_t got = 0;
        if (!file->Read(offset, buffer, count, &got, &error)) failed = true;
        offset += got;
        return got;
    }
};

// TBlockInput over a file at an offset, with a block of its own.
class TOffsetInput {
public:
    TOffsetInput(TInputFile& file, uint64_t offset)
        : block(new uint8_t[TLZSS::IO_BLOCK]),
          in(TOffsetSource{&file, offset, false, std::string()}, block.get()) {}

    int Next() { return in.Next(); }
    bool Failed() { return in.From().failed; }
    const std::string& Error() { return in.From().error; }

private:
    std::unique_ptr<uint8_t[]> block;
    TBlockInput<TOffsetSource> in;
};

// The encoder's state with storage of its own, and the input offset of the
// next byte to code (the first lookahead byte).
struct TOwnedState {
    uint8_t text[TLZSS::RING_BYTES];
    uint16_t kids[TPackedTree::KID_LINKS];
    uint16_t up[TPackedTree::UP_LINKS];
    int s = 0, r = 0, len = 0;
    int32_t matchPos = 0, matchLen = 0;
    uint64_t pos = 0;

    TEncoderState Load() {
        return TEncoderState{text, TPackedTree{kids, up}, s, r, len, matchPos, matchLen};
    }
    void Store(const TEncoderState& state) {
        s = state.s;
        r = state.r;
        len = state.len;
        matchPos = state.matchPos;
        matchLen = state.matchLen;
    }
    // The same state: every byte the encoder can read again.
    bool SameAs(const TOwnedState& other) const {
        return pos == other.pos && s == other.s && r == other.r && len == other.len &&
               matchPos == other.matchPos && matchLen == other.matchLen &&
               std::memcmp(text, other.text, sizeof text) == 0 &&
               std::memcmp(kids, other.kids, sizeof kids) == 0 &&
               std::memcmp(up, other.up, sizeof up) == 0;
    }
};

// An empty tree: no roots, no positions in it.
void ClearTree(TOwnedState& state) {
    std::fill(std::begin(state.kids), std::end(state.kids), static_cast<uint16_t>(TLZSS::NO_NODE));
    std::fill(std::begin(state.up), std::end(state.up), static_cast<uint16_t>(TLZSS::NO_NODE));
}

// Tokens kept for later, in two streams: one flag bit per token (1 for a
// literal) and the token bytes. A mark is where a checkpoint's tokens start.
class TTokenList {
public:
    struct Mark {
        size_t tokens = 0;
        size_t bytes = 0;
    };

    void Literal(uint8_t byte) {
        Flag(1);
        bytes.push_back(byte);
    }
    void Reference(uint8_t a, uint8_t b) {
        Flag(0);
        bytes.push_back(a);
        bytes.push_back(b);
    }
    Mark Here() const { return Mark{count, bytes.size()}; }
    // Room for the tokens of about `input` bytes of typical input, so that
    // the lists seldom grow (growing copies, and for a moment holds, both).
    void Reserve(uint64_t input) {
        bytes.reserve(static_cast<size_t>(input / 8 * 5));
        flags.reserve(static_cast<size_t>(input / 16));
    }

    // Hands the tokens from mark on to out, in order.
    void Replay(Mark from, TTokenOutput& out) const {
        const uint8_t* byte = bytes.data() + from.bytes;
        for (size_t t = from.tokens; t < count; ++t) {
            if ((flags[t >> 3] >> (t & 7)) & 1) {
                out.Literal(*byte++);
            } else {
                out.Reference(byte[0], byte[1]);
                byte += 2;
            }
        }
    }

private:
    void Flag(unsigned literal) {
        if ((count & 7) == 0) flags.push_back(0);
        flags.back() |= static_cast<uint8_t>(literal << (count & 7));
        ++count;
    }

    std::vector<uint8_t> flags;
    std::vector<uint8_t> bytes;
    size_t count = 0;
};

// Takes tokens and drops them: a job's warm-up.
struct TDiscard {
    void Literal(uint8_t) {}
    void Reference(uint8_t, uint8_t) {}
};

// One segment [begin, end) of the input and what its job found.
struct TJob {
    uint64_t begin = 0;
    uint64_t end = NO_END;  // NO_END: to the end of the input
    TTokenList tokens;
    std::vector<std::unique_ptr<TOwnedState>> checkpoints;  // states at token boundaries
    std::vector<TTokenList::Mark> marks;                    // where their tokens start
    std::unique_ptr<TOwnedState> last{new TOwnedState};     // state at the first boundary >= end
    bool failed = false;
    std::string error;
    std::thread thread;
};

// Codes from owned (at a token boundary) until the first token boundary at
// or after end, or the end of the input, into out; with keep, keeps a copy
// of the state (and the token mark) at the first token boundary at or after
// each of keep->begin, keep->begin + checkpoint, ... before end.
// Returns false with *error set when the input cannot be read.
template <class Output>
bool CodeOn(TInputFile& file, TOwnedState& owned, uint64_t end, Output& out, TJob* keep,
            uint64_t checkpoint, std::string* error) {
    TOffsetInput in(file, owned.pos + static_cast<uint64_t>(owned.len));
    TEncoderState state = owned.Load();
    uint64_t pos = owned.pos;
    uint64_t nextKeep = keep != nullptr ? keep->begin : NO_END;
    while (state.len > 0 && pos < end) {
        // A token may pass more than one checkpoint: each gets this state.
        while (pos >= nextKeep) {
            owned.Store(state);
            owned.pos = pos;
            keep->checkpoints.emplace_back(new TOwnedState(owned));
            keep->marks.push_back(keep->tokens.Here());
            nextKeep += checkpoint;
            if (nextKeep >= end) nextKeep = NO_END;
        }
        pos += static_cast<uint64_t>(CodeToken(state, in, out));
    }
    owned.Store(state);
    owned.pos = pos;
    if (in.Failed()) {
        *error = in.Error();
        return false;
    }
    return true;
}

// A job's own start: the ring as the true run has it at from and the
// insertions an entry starts with (ResumeEntry). Needs from >= 4078.
bool StartAt(TInputFile& file, uint64_t from, TOwnedState& owned, std::string* error) {
    ClearTree(owned);
    uint8_t window[TLZSS::RING_SIZE];
    size_t got = 0;
    if (!file.Read(from - TLZSS::FIRST_WRITE_POS, window, sizeof window, &got, error)) return false;
    TEncoderState state = owned.Load();
    ResumeEntry(state, from, window, got);
    owned.Store(state);
    owned.pos = from;
    return true;
}

// The start of the entry itself, as TLZSS::Encode makes it.
bool StartEntry(TInputFile& file, int32_t lastMatchPos, TOwnedState& owned, std::string* error) {
    ClearTree(owned);
    std::memset(owned.text + TLZSS::FIRST_WRITE_POS, 0, TLZSS::RING_BYTES - TLZSS::FIRST_WRITE_POS);
    TOffsetInput in(file, 0);
    TEncoderState state = owned.Load();
    state.matchPos = lastMatchPos;
    BeginEntry(state, in);
    owned.Store(state);
    owned.pos = 0;
    if (in.Failed()) {
        *error = in.Error();
        return false;
    }
    return true;
}

void RunJob(TInputFile* input, TJob* job, const TParallelPlan& plan, int32_t lastMatchPos) {
    TInputFile& file = *input;
    TOwnedState& owned = *job->last;
    bool read = true;
    if (job->begin == 0) {
        read = StartEntry(file, lastMatchPos, owned, &job->error) &&
               CodeOn(file, owned, job->end, job->tokens, nullptr, 0, &job->error);
    } else {
        TDiscard discard;
        read = StartAt(file, job->begin - plan.warmUp, owned, &job->error) &&
               CodeOn(file, owned, job->begin, discard, nullptr, 0, &job->error) &&
               CodeOn(file, owned, job->end, job->tokens, job, plan.checkpoint, &job->error);
    }
    job->failed = !read;
}

// Takes the job's tokens from the first checkpoint where the true run (truth,
// at its first token boundary at or after the segment start) is in the same
// state, coding on by itself up to there; when none agrees, codes the whole
// segment. Leaves truth at the first token boundary at or after the segment end.
bool JoinJob(TInputFile& file, TJob& job, const TParallelPlan& plan,
             std::unique_ptr<TOwnedState>& truth, TTokenOutput& out, TParallelStats& stats,
             std::string* error) {
    for (size_t i = 0;; ++i) {
        if (i < job.checkpoints.size() && truth->SameAs(*job.checkpoints[i])) {
            job.tokens.Replay(job.marks[i], out);
            truth = std::move(job.last);
            ++(i == 0 ? stats.joinedAtStart : stats.joinedLater);
            return true;
        }
        if (truth->len == 0 || truth->pos >= job.end) {
            ++stats.notJoined;
            return true;
        }
        uint64_t target = job.end;
        if (i + 1 < job.checkpoints.size()) target = job.begin + (i + 1) * plan.checkpoint;
        const uint64_t from = truth->pos;
        if (!CodeOn(file, *truth, target, out, nullptr, 0, error)) return false;
        stats.codedAgain += truth->pos - from;
    }
}

// A TTokenOutput sink that appends to a std::vector<uint8_t>.
void AppendBytes(void* target, const uint8_t* bytes, size_t count) {
    std::vector<uint8_t>& to = *static_cast<std::vector<uint8_t>*>(target);
    to.insert(to.end(), bytes, bytes + count);
}

// How a file of a given size is cut into segments for the plan's threads.
struct TSplit {
    unsigned threads = 1;
    uint64_t segment = 0;
    uint64_t segments = 0;
    bool planSound = false;

    bool Splits() const { return threads >= 2 && segments >= 2 && planSound; }
};

TSplit SplitFor(uint64_t size, const TParallelPlan& plan) {
    TSplit split;
    split.threads = plan.threads != 0 ? plan.threads : std::thread::hardware_concurrency();
    // Segments as long as the plan says, or shorter (down to minSegment) so
    // that a smaller file still gives every thread one.
    split.segment = plan.segment;
    if (split.threads > 1 && size / split.threads < split.segment)
        split.segment = std::min(plan.segment, std::max(plan.minSegment, size / split.threads));
    split.segments = split.segment != 0 ? size / split.segment : 0;
    split.planSound = plan.checkpoint != 0 && plan.warmUp + TLZSS::RING_SIZE <= split.segment;
    return split;
}

}  // namespace

bool SplitsOverThreads(uint64_t size, const TParallelPlan& plan) {
    return SplitFor(size, plan).Splits();
}

bool EncodeToMemory(FILE* input, uint64_t size, TDosTime time, TCodedEntry* entry,
                    std::string* error) {
    TInputFile file{input, size + 1};
    std::unique_ptr<TOwnedState> state(new TOwnedState);
    std::unique_ptr<uint8_t[]> block(new uint8_t[TLZSS::IO_BLOCK]);
    entry->bytes.clear();
    entry->bytes.reserve(static_cast<size_t>(ENTRY_HEADER_SIZE + size + size / 8 + 1));
    entry->bytes.resize(ENTRY_HEADER_SIZE);
    TTokenOutput out(AppendBytes, &entry->bytes, block.get());
    if (!StartEntry(file, 0, *state, error) ||
        !CodeOn(file, *state, NO_END, out, nullptr, 0, error))
        return false;
    entry->unpackedSize = static_cast<uint32_t>(state->pos);
    entry->packedSize = out.Finish();
    StoreEntryHeader(entry->bytes.data(),
                     TEntryHeader{ENTRY_MAGIC, time, entry->unpackedSize, entry->packedSize});
    return true;
}

bool EncodeInParallel(TLZSS& codec, FILE* input, uint64_t size, FILE* output, TDosTime time,
                      const TParallelPlan& plan, const TEncodeProgress& progress,
                      TParallelStats* statsOut, std::string* error) {
    TParallelStats stats;
    stats.jobs = 1;
    // Reading at offsets, and so the bound on reading, needs a regular file.
    if (!IsRegularFile(input)) {
        if (statsOut != nullptr) *statsOut = stats;
        codec.Encode(input, output, time);
        if (std::ferror(input)) {
            *error = LastErrorText();
            return false;
        }
        return true;
    }
    const TSplit split = SplitFor(size, plan);
    const unsigned threads = split.threads;
    const uint64_t segment = split.segment;
    const uint64_t segments = split.segments;
    const bool alone = !split.Splits();

    TInputFile file{input, size == UINT64_MAX ? size : size + 1};
    std::deque<std::unique_ptr<TJob>> running;
    uint64_t launched = 0;
    const int32_t lastMatchPos = codec.bestPos;
    auto launch = [&]() {
        std::unique_ptr<TJob> job(new TJob);
        job->begin = launched * segment;
        job->end = launched + 1 < segments ? (launched + 1) * segment : NO_END;
        job->tokens.Reserve(segment);
        job->thread = std::thread(RunJob, &file, job.get(), std::cref(plan), lastMatchPos);
        running.push_back(std::move(job));
        ++launched;
    };
    if (!alone) {
        while (running.size() < threads && launched < segments) launch();
        stats.jobs = static_cast<unsigned>(segments);
    }

    std::unique_ptr<uint8_t[]> block(new uint8_t[TLZSS::IO_BLOCK]);
    const int64_t sizesAt = WriteEntryHeader(output, time);
    TTokenOutput out(output, block.get());
    std::unique_ptr<TOwnedState> truth;
    bool sound = true;
    if (alone) {
        // The true run by itself, the way the first job starts and the codec codes.
        truth.reset(new TOwnedState);
        sound = StartEntry(file, lastMatchPos, *truth, error) &&
                CodeOn(file, *truth, NO_END, out, nullptr, 0, error);
        if (sound && truth->pos != 0) {  // what the codec keeps after a non-empty entry
            codec.bestPos = truth->matchPos;
            codec.bestLen = truth->matchLen;
        }
    }
    while (!running.empty()) {
        std::unique_ptr<TJob> job = std::move(running.front());
        running.pop_front();
        job->thread.join();
        if (!sound || (truth != nullptr && truth->len == 0)) continue;  // only waiting now
        if (job->failed) {
            *error = job->error;
            sound = false;
        } else if (truth == nullptr) {
            job->tokens.Replay(TTokenList::Mark{}, out);  // the first job is the true run
            truth = std::move(job->last);
        } else {
            sound = JoinJob(file, *job, plan, truth, out, stats, error);
        }
        // The next job starts once this one's tokens are gone, so that no
        // more than `threads` jobs hold tokens at a time.
        job.reset();
        if (sound && truth->len != 0 && launched < segments) launch();
        if (sound && progress) progress(truth->pos);
    }
    if (!sound) return false;
    codec.unpackedSize = static_cast<uint32_t>(truth->pos);
    codec.packedSize = out.Finish();
    FinishEntryHeader(output, sizesAt, codec.unpackedSize, codec.packedSize);
    StreamSeek(input, static_cast<int64_t>(file.furthest.load()), SEEK_SET);
    if (statsOut != nullptr) *statsOut = stats;
    return true;
}
