#pragma once

#include "Evaluation/ZCalcWorkerState.h"
#include "Values/ZDataValue.h"

#include <cstdint>
#include <vector>

struct ASTNode;
struct symbol;
class ZCalcEvaluationData;
class ZCalcTransformHelper;

// A validated tree compiled into a flat sequence of operations over slots of
// values, in the order the evaluator visits the nodes. Each operation sweeps a
// block of points, so that the library calls and the arithmetic of successive
// points overlap; every point gets the value, state word and attribute bits
// the evaluator gives it. Nodes the tree holds as evaluated are read as
// constants, exactly as the evaluator reads them.
//
// Only trees whose points are independent of each other compile: no status
// change inside the tree, no random value, no user function, nothing written
// into a symbol. A transform that ends the tree (its root, past assignments)
// is left to the caller: the program then computes its x and y arguments.
// The tree is only read; the program is rebuilt whenever the tree changes.
class ZCalcBlockProgram : public ZCalcWorkerState::Program
{
public:
    // Points one run of the program sweeps at most.
    static constexpr unsigned int kBlockPoints = 1024;

    ZCalcBlockProgram() = default;
    // The program a worker keeps, made at its first run.
    static ZCalcBlockProgram& Of(ZCalcWorkerState& worker);
    ZCalcBlockProgram(const ZCalcBlockProgram&) = delete;
    ZCalcBlockProgram& operator=(const ZCalcBlockProgram&) = delete;

    // False, with nothing compiled, when a node of the tree has to be
    // evaluated point by point. Where the points' assignments write their
    // symbols (points of no data set), only those at the top compile: the
    // caller writes them.
    bool Compile(const ASTNode* tree, bool anglesInDegrees, bool assignmentsWrite = false);
    void Clear();
    // Read by the tests; the core never asks.
    bool IsCompiled() const { return mCompiled; }

    // The transform node that ends the tree; null when the program computes the tree's value.
    const ASTNode* GetTopTransform() const { return mTopTransform; }
    ZCalcTransformHelper* GetTopTransformHelper() const;
    // Whether the top transform has an x argument of its own (else the point's x serves).
    bool HasXArgument() const { return mHasXArgument; }

    // The values at the points first .. first + count - 1 (count at most
    // kBlockPoints) with the context data (its bundle, read-ahead, dependency
    // list and values; its index is changed). xs are the caller's x values,
    // one per point, which a reference reads when its data cannot be read;
    // null reads the symbol's value instead. values receives the tree's value,
    // or with a top transform its y argument and xArguments its x argument.
    void Run(ZCalcEvaluationData& data, unsigned int first, unsigned int count, const ZDataValue* xs,
             ZDataValue* values, ZDataValue* xArguments = nullptr);
    // Memory the caller reads or writes after the next run (bytes from at on): while the run's
    // library calls compute, it is fetched into the cache along with what the run itself writes.
    void FetchAhead(const void* at, size_t bytes) { mCallerAhead = Window(at, bytes); }

    // Memory fetched a cache line at a time while a run's library calls compute, so that the stores
    // and loads after them find it at hand (a fetch is a hint: it reads nothing and never faults).
    struct Window
    {
        Window() = default;
        Window(const void* at, size_t bytes) : from(reinterpret_cast<uintptr_t>(at)), to(from + (at ? bytes : 0)) {}
        uintptr_t from = 0;
        uintptr_t to = 0;
    };
    struct Ahead
    {
        Window write;
        Window read;
        void Step()
        {
            if (write.from < write.to) {
                __builtin_prefetch(reinterpret_cast<const void*>(write.from), 1);
                write.from += 64;
            } else if (read.from < read.to) {
                __builtin_prefetch(reinterpret_cast<const void*>(read.from), 0);
                read.from += 64;
            }
        }
    };

private:
    // An operand: a slot, or a constant when slot is negative.
    struct Operand
    {
        int slot = -1;
        ZDataValue constant;
    };
    struct Operation
    {
        uint8_t code = 0;
        uint8_t function = 0;
        int target = 0;
        Operand a;
        Operand b;
        Operand c;
        unsigned int dependency = 0;
        const symbol* sym = nullptr;
    };

    // A data read as it was compiled: its slot, and the operation that fills it.
    struct Loaded
    {
        uint8_t code;
        unsigned int dependency;
        const symbol* sym;
        int slot;
        size_t operation;
    };
    // The reads' slots are numbered from here while the tree compiles.
    static constexpr int kInputSlots = 1 << 20;

    // Whether the operand is a slot of the operations' depth, which the operands after it must leave alone.
    static bool InDepthSlot(const Operand& operand) { return operand.slot >= 0 && operand.slot < kInputSlots; }

    bool Emit(const ASTNode* node, int depth, Operand& result);
    bool EmitLoad(uint8_t code, unsigned int dependency, const symbol* sym, Operand& result);
    void Drop(size_t mark);
    void Push(const Operation& op, Operand& result);
    bool IsTopAssignment(const ASTNode* node) const;
    bool EmitCall(const ASTNode* node, int depth, Operand& result);
    bool EmitUnary(uint8_t code, uint8_t function, const ASTNode* operand, int depth, Operand& result);
    bool EmitBinary(uint8_t code, uint8_t function, const ASTNode* first, const ASTNode* second, int depth,
                    Operand& result);
    void Execute(const Operation& op, ZCalcEvaluationData& data, unsigned int first, unsigned int count,
                 const ZDataValue* xs);
    // The last operation straight into the values, where its operands allow; false leaves it to Execute.
    bool ExecuteInto(const Operation& op, unsigned int count, ZDataValue* values);
    void Load(const Operation& op, ZCalcEvaluationData& data, unsigned int first, unsigned int count,
              const ZDataValue* xs);
    void Store(const Operand& operand, unsigned int count, ZDataValue* out) const;

    double* Numbers(int slot) { return mNumbers.data() + size_t(slot) * kBlockPoints; }
    uint32_t* States(int slot) { return mStates.data() + size_t(slot) * kBlockPoints; }

    bool mCompiled = false;
    bool mAnglesInDegrees = false;
    bool mHasXArgument = false;
    bool mAssignmentsWrite = false;
    const ASTNode* mTree = nullptr;
    const ASTNode* mTopTransform = nullptr;
    // Its helper, taken when compiled: a run reads nothing of the tree.
    ZCalcTransformHelper* mTopHelper = nullptr;
    std::vector<Operation> mOperations;
    Operand mValue;
    Operand mXArgument;
    int mSlots = 0;
    int mInputSlots = 0;
    std::vector<Loaded> mLoaded;
    // The slots, number and state word apart; a slot is plain while every
    // point of it holds a real value without attribute bits.
    std::vector<double> mNumbers;
    std::vector<uint32_t> mStates;
    std::vector<uint8_t> mPlain;
    Window mCallerAhead;
    Ahead mAhead;
};
