/*
 * Generates recordings of a chosen size from a small table of shape descriptions. Places, lines,
 * variables and values all follow from the step number by fixed arithmetic, so the same shape and
 * step count give the same content. writeShapedRecording finds the shape and runs a ShapeWriter,
 * which writes sources, then frames, then the per-function variables unless each call gets its
 * own, and finally the steps in ascending order. Later rows refer to the ids returned for earlier
 * ones, so this order matters. The second execution simply continues the step count of the first.
 */
#include "tests/support/RecordingShapes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "tests/support/RecordingWriter.h"

namespace testsupport {

namespace {

constexpr int kSources = 200;
constexpr int kFunctions = 5;  // per source: MAIN, FUNC1..FUNC4
constexpr int kFrames = kSources * kFunctions;
// Variables of a function (or of a call): 0 the array ARR, 1 the object
// OBJ, 2-5 locals, 6 a static, 7 a private, 8 a public, 9-12 elements of
// ARR, 13-15 members of OBJ.
constexpr int kSlots = 16;
constexpr int kFirstElement = 9;
constexpr int kFirstMember = 13;
// Slots 0 to 8 have no parent; a step's own change picks among these.
constexpr int kOwnSlots = 9;
constexpr int kLines = 400;
constexpr int kDeepest = 10000;
constexpr std::int64_t kFirstTimestamp = 1700000000;
constexpr std::int64_t kLargeId = std::int64_t{1} << 20;

enum class Flow {
    Calls,        // three levels deep and back, in runs of callLength steps
    Recursion,    // one function of a source into itself, recursionDepth deep
    OneFunction,  // MAIN of the first source
};

// callLength is a divisor both for Flow::Calls and for variablesPerCall, so it must be above 0
// there, and variablesPerCall makes sense only with Flow::Calls. A memberFirstEvery of 0 turns
// that reordering off.
struct Shape {
    const char* name;
    Flow flow;
    int callLength;         // Flow::Calls
    bool variablesPerCall;  // else per function, all written before the steps
    bool oneSequence;       // every table's ids from one sequence
    bool shuffled;          // every table's ids shuffled
    int memberFirstEvery;   // every n-th step writes its member change first
    bool bigTexts;
};

const Shape kShapes[] = {
    {"bench", Flow::Calls, 50, false, false, false, 0, false},
    {"sparse-ids", Flow::Calls, 30, true, true, false, 0, false},
    {"unordered", Flow::Calls, 50, false, false, false, 8, false},
    {"shuffled", Flow::Calls, 50, false, false, true, 0, false},
    {"big-texts", Flow::Calls, 50, false, false, false, 0, true},
    {"deep", Flow::Recursion, 50, false, false, false, 0, false},
    {"wide-array", Flow::OneFunction, 50, false, false, false, 0, false},
};

// Every operation here can be undone, so distinct inputs give distinct results while neighbouring
// ones look unrelated. Zero maps to zero, which is why bigText adds 1 to its state before mixing.
std::uint64_t mixed(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
}

// A text of 4 to 64 KiB (spread evenly over the powers of two between),
// distinct for every k.
std::string bigText(std::int64_t k) {
    constexpr std::size_t kShortest = 4096;
    // Built once and then sliced: printable characters, codes 32 to 126. The extra 4096 leave room
    // for any starting offset below 4096 plus the longest text, so append gets its full length.
    static const std::string pattern = [] {
        std::string text(65536 + kShortest, ' ');
        std::uint64_t state = 1;
        for (char& c : text) c = static_cast<char>(' ' + (state = mixed(state + 1)) % 95);
        return text;
    }();
    const std::uint64_t hash = mixed(static_cast<std::uint64_t>(k));
    const double spread = static_cast<double>(hash % 1000) / 1000.0;
    // The exponent runs from 0 to just under 4: a hash ending in 500 gives 4096 * 2^2 = 16384
    // characters. The length includes the prefix, whose number is what makes each text distinct.
    const auto length = static_cast<std::size_t>(kShortest * std::exp2(4.0 * spread));
    std::string text = "text " + std::to_string(k) + ": ";
    text.append(pattern, hash % kShortest, length - text.size());
    return text;
}

const char* modifierOf(int slot) {
    switch (slot) {
        case 6:
            return "STATIC";
        case 7:
            return "PRIVATE";
        case 8:
            return "PUBLIC";
        default:
            return "LOCAL";
    }
}

// The function number goes into the static, private and public names, so functions of one source
// differ in them: frame 7 is function 2 and has S2, P2 and G2. Elements are named by 1-based
// position, slot 9 being "1".
std::string nameOf(int frame, int slot) {
    const std::string function = std::to_string(frame % kFunctions);
    switch (slot) {
        case 0:
            return "ARR";
        case 1:
            return "OBJ";
        case 6:
            return "S" + function;
        case 7:
            return "P" + function;
        case 8:
            return "G" + function;
        case 13:
            return "NAME";
        case 14:
            return "QTY";
        case 15:
            return "PRICE";
        default:
            return slot >= kFirstElement ? std::to_string(slot - kFirstElement + 1)
                                         : "L" + std::to_string(slot);
    }
}

const char* typeOf(int slot) {
    switch (slot) {
        case 0:
            return "Array";
        case 1:
            return "Object";
        case 3:
        case 10:
        case 13:
            return "Character";
        case 5:
            return "Logical";
        default:
            return "Numeric";
    }
}

// The slot cases must match those of typeOf, or a value's text would disagree with its type.
// Numbers combine two remainders of k: 1234567 gives "34567.67".
std::string textOf(int slot, std::int64_t k) {
    switch (slot) {
        case 0:
            return "{...}";
        case 1:
            return "Object";
        case 3:
            return "Customer " + std::to_string(k % 977);
        case 10:
            return "Item-" + std::to_string(k % 331);
        case 13:
            return "Order " + std::to_string(k);
        case 5:
            return k % 2 == 0 ? ".T." : ".F.";
        default: {
            char number[32];
            std::snprintf(number, sizeof number, "%lld.%02lld", static_cast<long long>(k % 100000),
                          static_cast<long long>(k % 100));
            return number;
        }
    }
}

RecordingIds idsFor(const Shape& shape, std::int64_t total) {
    RecordingIds ids;
    if (shape.oneSequence) {
        // A little fewer ids than the recording takes (six a step, and the
        // variables); starting below 2^20 by half of them puts more than
        // half of the variables' ids at 2^20 or more.
        const std::int64_t estimate = kSources + kFrames + total * 6;
        // For 1000 steps the total is 1020, the estimate 7320 and the first id 1048576 - 3660 =
        // 1044916. At a million steps half the estimate exceeds 2^20, so the counter starts at 1,
        // which also keeps 0 free to mean "no variable".
        auto counter =
            std::make_shared<std::int64_t>(std::max<std::int64_t>(1, kLargeId - estimate / 2));
        for (IdSource* source : {&ids.source, &ids.frame, &ids.moment, &ids.timeline, &ids.variable,
                                 &ids.value, &ids.entity})
            *source = IdSource::sharing(counter);
    }
    if (shape.shuffled) {
        // A shuffled source throws once its count is used up, so these counts must cover every
        // row: one moment and two changes a step. The variable count holds only for shapes that
        // write all variables per function. Separate seeds keep the tables' orders unrelated.
        ids.source = IdSource::shuffled(kSources, 1);
        ids.frame = IdSource::shuffled(kFrames, 2);
        ids.moment = IdSource::shuffled(total, 3);
        ids.variable = IdSource::shuffled(kFrames * kSlots, 4);
        ids.value = IdSource::shuffled(2 * total, 5);
        ids.entity = IdSource::shuffled(2 * total, 6);
    }
    return ids;
}

// Writes one recording: the sources, frames and (per function) variables,
// then every step of both executions with its two changes.
class ShapeWriter {
  public:
    // Members are initialised in the order they are declared, and writer uses total, so total must
    // stay declared before it. The shape is held by reference and must outlive the writer; the
    // entries of kShapes do.
    ShapeWriter(const Shape& shape, std::int64_t steps, const std::string& path)
        : shape(shape),
          steps(steps),
          total(steps + secondExecutionSteps(steps)),
          depth(recursionDepth(steps)),
          writer(path, idsFor(shape, total), shape.shuffled) {}

    void write() {
        writeSourcesAndFrames();
        // All 16000 variables are written before the first step, so variableOf only has to index
        // them: frame 2, slot 3 is entry 35.
        if (!shape.variablesPerCall) {
            functionVariables.resize(static_cast<std::size_t>(kFrames) * kSlots);
            for (int frame = 0; frame < kFrames; ++frame) {
                for (int slot = 0; slot < kSlots; ++slot)
                    functionVariables[frame * kSlots + slot] = newVariable(frame, slot);
            }
        }
        for (std::int64_t s = 1; s <= total; ++s) writeStep(s);
        writer.finish();
    }

  private:
    struct Place {
        int frame;  // 0-based: source * kFunctions + function
        int level;
    };
    struct Change {
        std::int64_t variable;
        std::int64_t parent;  // 0 for a variable of its own
        int slot;             // what its value looks like
        std::int64_t k;       // which change: 2s - 1 its step's own, 2s its member
    };

    void writeSourcesAndFrames() {
        for (int source = 1; source <= kSources; ++source) {
            char name[16];
            char date[16];
            std::snprintf(name, sizeof name, "SRC%03d.QX", source);
            std::snprintf(date, sizeof date, "2024-01-%02d", 1 + source % 28);
            sourceIds.push_back(writer.source(name, date));
        }
        // Dividing a frame number by kFunctions gives its source and the remainder its function:
        // frame 7 is FUNC2 of SRC002.QX. placeOf builds frame numbers the same way.
        for (int frame = 0; frame < kFrames; ++frame) {
            const int function = frame % kFunctions;
            frameIds.push_back(
                writer.frame(sourceIds[frame / kFunctions],
                             function == 0 ? "MAIN" : "FUNC" + std::to_string(function)));
        }
    }

    std::int64_t newVariable(int frame, int slot) {
        return writer.variable(modifierOf(slot), nameOf(frame, slot),
                               slot >= kFirstElement ? 1 : 0);
    }

    Place placeOf(std::int64_t s) const {
        switch (shape.flow) {
            // A round is four runs, and the level is also the function number. With runs of 50,
            // step 260 is in round 1 at level 1, in source (7 + 13) % 200 = 20, so frame 101. As 7
            // and 200 share no factor, 200 rounds take each level through every source.
            case Flow::Calls: {
                const int length = shape.callLength;
                const int level = static_cast<int>(s % (4 * length) / length);
                const int source = static_cast<int>((s / (4 * length) * 7 + level * 13) % kSources);
                return Place{source * kFunctions + level, level};
            }
            // The level climbs to depth and falls back to 1, and the next turn begins at 0 in the
            // next source: depth 3 gives 0, 1, 2, 3, 2, 1. Level 0 is MAIN and every deeper one
            // FUNC1. Counting from s - 1 puts step 1 at level 0.
            case Flow::Recursion: {
                const std::int64_t turn = 2 * static_cast<std::int64_t>(depth);
                const int at = static_cast<int>((s - 1) % turn);
                const int level = at <= depth ? at : static_cast<int>(turn) - at;
                const int source = static_cast<int>((s - 1) / turn % kSources);
                return Place{source * kFunctions + (level == 0 ? 0 : 1), level};
            }
            case Flow::OneFunction:
                break;
        }
        return Place{0, 0};
    }

    // The variable of a slot at step s: the function's, or the call's,
    // written when first named.
    std::int64_t variableOf(std::int64_t s, const Place& place, int slot) {
        if (!shape.variablesPerCall) return functionVariables[place.frame * kSlots + slot];
        // Calls change at the same steps as the levels in placeOf, so one call never spans two
        // frames. With runs of 30, steps 30 to 59 are call 1, while call 0 has only 29 steps
        // because s starts at 1. Only the current call is remembered, so steps must come in
        // ascending order.
        const std::int64_t call = s / shape.callLength;
        if (call != currentCall) {
            currentCall = call;
            callVariables.fill(0);
        }
        std::int64_t& id = callVariables[slot];
        if (id == 0) id = newVariable(place.frame, slot);
        return id;
    }

    Change ownChange(std::int64_t s, const Place& place, bool firstOfExecution) {
        // 5 and 9 share no factor, so any nine steps in a row touch each own slot once: steps 1 to
        // 9 take 5, 1, 6, 2, 7, 3, 8, 4, 0.
        int slot = static_cast<int>(s * 5 % kOwnSlots);
        // The one function's array is written at the start only.
        if (shape.flow == Flow::OneFunction)
            slot = firstOfExecution ? 0 : 2 + static_cast<int>(s % 7);
        return Change{variableOf(s, place, slot), 0, slot, 2 * s - 1};
    }

    Change memberChange(std::int64_t s, const Place& place) {
        if (shape.flow == Flow::OneFunction) {
            // Each step adds a new variable, named by a count that runs on through execution 2.
            // The slot passed on, 11, serves only to give the element a numeric value.
            const std::int64_t element = writer.variable("LOCAL", std::to_string(++elements), 1);
            return Change{element, variableOf(s, place, 0), kFirstElement + 2, 2 * s};
        }
        // Cycles through slots 9 to 15: step 11 takes slot 13, NAME, whose parent is OBJ. The
        // parent is looked up first, so with variables per call it is written before its child.
        const int slot = kFirstElement + static_cast<int>(s % 7);
        const int parentSlot = slot < kFirstMember ? 0 : 1;
        const std::int64_t parent = variableOf(s, place, parentSlot);
        return Change{variableOf(s, place, slot), parent, slot, 2 * s};
    }

    void writeChange(const Change& change, std::int64_t moment, std::int64_t step) {
        // k takes each number from 1 to twice the total once, so this picks one value in a
        // hundred. 37 is odd, so it falls on a step's own change, first at step 19, and the value
        // becomes Character whatever its slot.
        const bool big = shape.bigTexts && change.k % 100 == 37;
        const std::int64_t value =
            big ? writer.value("Character", bigText(change.k))
                : writer.value(typeOf(change.slot), textOf(change.slot, change.k));
        writer.entity(change.variable, value, moment, step, change.parent);
    }

    void writeStep(std::int64_t s) {
        const int execution = s <= steps ? 1 : 2;
        const Place place = placeOf(s);
        const std::int64_t step = writer.nextStep();
        const int line = s == 1 ? 1 : 2 + static_cast<int>(s * 31 % kLines);
        const std::int64_t moment =
            writer.moment(frameIds[place.frame], line, place.level, step, kFirstTimestamp + s / 2);
        writer.timeline(step, execution, moment);
        // Both changes are worked out before either is written, so new variables get their ids in
        // the same order whichever change goes first. The first step of each execution sets the
        // array in the one-function shape.
        const Change own = ownChange(s, place, s == 1 || s == steps + 1);
        const Change member = memberChange(s, place);
        if (shape.memberFirstEvery > 0 && s % shape.memberFirstEvery == 0) {
            writeChange(member, moment, step);
            writeChange(own, moment, step);
        } else {
            writeChange(own, moment, step);
            writeChange(member, moment, step);
        }
    }

    const Shape& shape;
    const std::int64_t steps;
    const std::int64_t total;
    const int depth;
    RecordingWriter writer;
    std::vector<std::int64_t> sourceIds;
    std::vector<std::int64_t> frameIds;
    std::vector<std::int64_t> functionVariables;  // by frame * kSlots + slot
    std::int64_t currentCall = -1;
    std::array<std::int64_t, kSlots> callVariables{};  // of currentCall, 0 until written
    std::int64_t elements = 0;                         // Flow::OneFunction
};

}  // namespace

const std::vector<std::string>& recordingShapeNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const Shape& shape : kShapes) all.emplace_back(shape.name);
        return all;
    }();
    return names;
}

// A hundredth of the steps plus ten, so even a one-step recording has a second execution of 10
// steps; a million steps give 10010.
std::int64_t secondExecutionSteps(std::int64_t steps) { return steps / 100 + 10; }

// 1000 steps give 250 levels, and the cap applies from 40000 on. The lower bound of 1 keeps
// placeOf from dividing by zero for fewer than four steps.
int recursionDepth(std::int64_t steps) {
    return static_cast<int>(std::clamp<std::int64_t>(steps / 4, 1, kDeepest));
}

// Both arguments are checked before a ShapeWriter exists, so a bad call leaves the file at path
// alone.
void writeShapedRecording(const std::string& shape, std::int64_t steps, const std::string& path) {
    if (steps < 1) throw std::invalid_argument("a recording needs at least one step");
    for (const Shape& known : kShapes) {
        if (shape != known.name) continue;
        ShapeWriter(known, steps, path).write();
        return;
    }
    throw std::invalid_argument("no recording shape named " + shape);
}

}  // namespace testsupport
