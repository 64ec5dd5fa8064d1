// The JTAG layer of the STAPL player: TAP moves, padding and scans, sent as
// single clocks or as blocks.
#include "Stapl/jamstub.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// Moves a JTAG chain between TAP states and shifts instruction and data bits through it, using
// jam_jtag_io for single clocks and jam_jtag_block_io when mBlockMode is set. The state is never
// read from the hardware: mJtagState tracks it from the TMS values sent, so clocks sent by other
// means would break the tracking. The preamble, postamble and stop state setters store settings
// that DoScan applies to later scans. jam_init_jtag marks the state as unknown, and the first move
// to a state then goes through a reset.
constexpr int kStateCount = 16;
constexpr int kMaxMoveClocks = 9;

// Bits are numbered from the lowest bit of byte 0, so bit 9 is bit 1 of byte 1. The scan buffers
// and the block transfers use this order.
bool GetBit(const unsigned char* buffer, long n)
{
    return (buffer[n / 8] >> (n % 8)) & 1;
}

void PutBit(unsigned char* buffer, long n, bool value)
{
    const auto mask = static_cast<unsigned char>(1u << (n % 8));
    if (value)
        buffer[n / 8] |= mask;
    else
        buffer[n / 8] &= static_cast<unsigned char>(~mask);
}

bool IsKnownState(int state)
{
    // Relies on the state constants running without gaps from RESET to IRUPDATE, which also makes
    // them usable as table indexes.
    return state >= CJAM::RESET && state <= CJAM::IRUPDATE;
}

// States that a clock with TMS 0 keeps (RESET keeps with TMS 1).
bool HoldsWithTms0(int state)
{
    return state == CJAM::IDLE || state == CJAM::DRSHIFT || state == CJAM::DRPAUSE || state == CJAM::IRSHIFT
        || state == CJAM::IRPAUSE;
}

} // namespace

int CJAM::NextState(int state, int tms)
{
    // IEEE 1149.1 transitions: {TMS 0, TMS 1} per state.
    static const int kNext[kStateCount][2] = {
        {IDLE, RESET},           // RESET
        {IDLE, DRSELECT},        // IDLE
        {DRCAPTURE, IRSELECT},   // DRSELECT
        {DRSHIFT, DREXIT1},      // DRCAPTURE
        {DRSHIFT, DREXIT1},      // DRSHIFT
        {DRPAUSE, DRUPDATE},     // DREXIT1
        {DRPAUSE, DREXIT2},      // DRPAUSE
        {DRSHIFT, DRUPDATE},     // DREXIT2
        {IDLE, DRSELECT},        // DRUPDATE
        {IRCAPTURE, RESET},      // IRSELECT
        {IRSHIFT, IREXIT1},      // IRCAPTURE
        {IRSHIFT, IREXIT1},      // IRSHIFT
        {IRPAUSE, IRUPDATE},     // IREXIT1
        {IRPAUSE, IREXIT2},      // IRPAUSE
        {IRSHIFT, IRUPDATE},     // IREXIT2
        {IDLE, DRSELECT},        // IRUPDATE
    };
    return IsKnownState(state) ? kNext[state][tms ? 1 : 0] : ILLEGAL_JTAG_STATE;
}

// Finds the TMS value of the next clock on a shortest path. Distances to the target are relaxed
// until they settle, then the nearer successor wins, and a tie gives 0. From DRSHIFT to DRPAUSE,
// TMS 1 leads to DREXIT1 at distance 1 while TMS 0 stays at distance 2, so it returns 1. Both
// states must be known ones, since they index the array.
int CJAM::TmsToward(int state, int target)
{
    // Clocks from every state to the target along the shortest path.
    int distance[kStateCount];
    for (int& d : distance)
        d = INT_MAX / 2;
    distance[target] = 0;
    // A shortest path among 16 states has at most 15 steps, so 16 rounds are enough.
    for (int round = 0; round < kStateCount; ++round) {
        for (int s = 0; s < kStateCount; ++s) {
            if (s == target)
                continue;
            const int best = std::min(distance[NextState(s, 0)], distance[NextState(s, 1)]) + 1;
            if (best < distance[s])
                distance[s] = best;
        }
    }
    return distance[NextState(state, 0)] <= distance[NextState(state, 1)] ? 0 : 1;
}

void CJAM::Clock(int tms)
{
    jam_jtag_io(tms, 0, 0);
    mJtagState = NextState(mJtagState, tms);
}

// Makes room for count bits, rounded up to bytes. The buffer only grows, and a new one starts
// zeroed without the old contents, so callers fill it afterwards. If the allocation fails, the old
// buffer stays in place. A count of 0 succeeds without allocating.
bool CJAM::Reserve(Bits& bits, long count)
{
    const long bytes = (count + 7) / 8;
    if (bytes <= bits.bytes)
        return true;
    if (bytes > long(UINT_MAX))
        return false;
    auto* data = static_cast<unsigned char*>(jam_malloc(static_cast<unsigned int>(bytes)));
    if (!data)
        return false;
    std::memset(data, 0, static_cast<size_t>(bytes));
    jam_free(bits.data);
    bits.data = data;
    bits.bytes = bytes;
    return true;
}

void CJAM::Release(Bits& bits)
{
    jam_free(bits.data);
    bits.data = nullptr;
    bits.bytes = 0;
}

void CJAM::jam_init_jtag()
{
    // The argument 0 keeps this from sending clocks while the state may not be known yet.
    jam_free_jtag_padding_buffers(0);
    mJtagState = ILLEGAL_JTAG_STATE;
    mDrStopState = IDLE;
    mIrStopState = IDLE;
}

// The state is not checked here. An unknown one shows up as an error from the scan that later
// tries to stop in it.
int CJAM::jam_set_drstop_state(int state)
{
    mDrStopState = state;
    return JAMC_SUCCESS;
}

int CJAM::jam_set_irstop_state(int state)
{
    mIrStopState = state;
    return JAMC_SUCCESS;
}

// Copies count bits from startIndex into the padding, or sets them to ones when data is null. The
// limit applies only when a workspace is in use. On failure the old count remains.
int CJAM::SetPadding(Padding& padding, long limit, long count, long startIndex, const unsigned char* data)
{
    if (count < 0 || startIndex < 0)
        return JAMC_INTERNAL_ERROR;
    if (mWorkspace && count > limit)
        return JAMC_OUT_OF_MEMORY;
    if (!Reserve(padding.bits, count))
        return JAMC_OUT_OF_MEMORY;
    for (long i = 0; i < count; ++i)
        PutBit(padding.bits.data, i, data ? GetBit(data, startIndex + i) : true);
    padding.count = count;
    return JAMC_SUCCESS;
}

int CJAM::jam_set_dr_preamble(long count, long startIndex, const unsigned char* data)
{
    return SetPadding(mDrPreamble, kFixedDrPadding, count, startIndex, data);
}

int CJAM::jam_set_ir_preamble(long count, long startIndex, const unsigned char* data)
{
    return SetPadding(mIrPreamble, kFixedIrPadding, count, startIndex, data);
}

int CJAM::jam_set_dr_postamble(long count, long startIndex, const unsigned char* data)
{
    return SetPadding(mDrPostamble, kFixedDrPadding, count, startIndex, data);
}

int CJAM::jam_set_ir_postamble(long count, long startIndex, const unsigned char* data)
{
    return SetPadding(mIrPostamble, kFixedIrPadding, count, startIndex, data);
}

// Five clocks with TMS 1 lead to RESET from whichever state the TAP is in, and one with TMS 0 then
// leads to IDLE. This is why it works while mJtagState is unknown.
int CJAM::jam_jtag_reset_idle()
{
    if (mBlockMode) {
        unsigned char tms = 0x1F; // 1, 1, 1, 1, 1, 0
        unsigned char tdi = 0;
        jam_jtag_block_io(6, &tms, &tdi, nullptr);
    } else {
        for (int i = 0; i < 5; ++i)
            jam_jtag_io(1, 0, 0);
        jam_jtag_io(0, 0, 0);
    }
    mJtagState = IDLE;
    return JAMC_SUCCESS;
}

int CJAM::jam_goto_jtag_state(int state)
{
    if (!IsKnownState(state))
        return JAMC_INTERNAL_ERROR;
    if (mJtagState == ILLEGAL_JTAG_STATE)
        jam_jtag_reset_idle();
    // A move to the current state still sends one clock if the state can hold. After the reset
    // above, a request for IDLE therefore costs seven clocks. States that cannot hold get none,
    // since a clock would leave them.
    if (mJtagState == state) {
        if (HoldsWithTms0(state))
            jam_jtag_io(0, 0, 0);
        else if (state == RESET)
            jam_jtag_io(1, 0, 0);
        return JAMC_SUCCESS;
    }
    // The limit only guards against an endless loop; a long move such as DRSHIFT to IREXIT2 takes
    // eight clocks.
    for (int count = 0; mJtagState != state && count < kMaxMoveClocks; ++count)
        Clock(TmsToward(mJtagState, state));
    return mJtagState == state ? JAMC_SUCCESS : JAMC_INTERNAL_ERROR;
}

int CJAM::jam_do_wait_cycles(long cycles, int waitState)
{
    if (!HoldsWithTms0(waitState) && waitState != RESET)
        return JAMC_INTERNAL_ERROR;
    // The move is skipped when the state already fits, because jam_goto_jtag_state would add a
    // clock to the count.
    if (mJtagState != waitState) {
        const int status = jam_goto_jtag_state(waitState);
        if (status != JAMC_SUCCESS)
            return status;
    }
    const int tms = waitState == RESET ? 1 : 0;
    for (long i = 0; i < cycles; ++i)
        jam_jtag_io(tms, 0, 0);
    return JAMC_SUCCESS;
}

int CJAM::jam_do_wait_microseconds(long microseconds, int waitState)
{
    int status = JAMC_SUCCESS;
    // With an unknown state no move is tried, as that would reset the chain. The delay is kept
    // even if the move fails, and the failure is returned after it.
    if (mJtagState != ILLEGAL_JTAG_STATE && mJtagState != waitState)
        status = jam_goto_jtag_state(waitState);
    jam_delay(microseconds);
    return status;
}

// Gives the TMS sequence from a start state into the shift state. An IR scan from IDLE sends 1, 1,
// 0, 0, through DRSELECT, IRSELECT and IRCAPTURE to IRSHIFT. A start state other than IDLE or
// DRPAUSE is treated as IRPAUSE.
int CJAM::EntryPath(Scan scan, int startState, unsigned char* tms)
{
    // TMS values, first clock in bit 0.
    struct Path
    {
        int length;
        unsigned char bits;
    };
    static const Path kIr[3] = {{4, 0x03}, {6, 0x0F}, {2, 0x01}}; // from IDLE, DRPAUSE, IRPAUSE
    static const Path kDr[3] = {{3, 0x01}, {2, 0x01}, {5, 0x07}};
    const int from = startState == IDLE ? 0 : startState == DRPAUSE ? 1 : 2;
    const Path& path = scan == Scan::IR ? kIr[from] : kDr[from];
    *tms = path.bits;
    return path.length;
}

// Shifts preamble, data and postamble as one run, then moves to the stop state. A null inData
// sends zeros, and a null outData turns capture off. With padding of 3 and 2 bits around 8 data
// bits, 13 bits are sent and bits 3 to 10 are returned.
int CJAM::DoScan(Scan scan, long count, const unsigned char* inData, long inIndex, unsigned char* outData,
                 long outIndex)
{
    const bool ir = scan == Scan::IR;
    const Padding& pre = ir ? mIrPreamble : mDrPreamble;
    const Padding& post = ir ? mIrPostamble : mDrPostamble;
    if (count < 0 || inIndex < 0 || outIndex < 0)
        return JAMC_INTERNAL_ERROR;
    const long total = pre.count + count + post.count;
    if (mWorkspace && total > (ir ? kFixedIrScan : kFixedDrScan))
        return JAMC_OUT_OF_MEMORY;
    Bits& buffer = ir ? mIrScan : mDrScan;
    if (!Reserve(buffer, total) || !Reserve(mScanTms, total))
        return JAMC_OUT_OF_MEMORY;
    if (total == 0)
        return JAMC_INTERNAL_ERROR;
    for (long i = 0; i < pre.count; ++i)
        PutBit(buffer.data, i, GetBit(pre.bits.data, i));
    for (long i = 0; i < count; ++i)
        PutBit(buffer.data, pre.count + i, inData ? GetBit(inData, inIndex + i) : false);
    for (long i = 0; i < post.count; ++i)
        PutBit(buffer.data, pre.count + count + i, GetBit(post.bits.data, i));

    // The nearest of IDLE, DRPAUSE and IRPAUSE that does not pass through RESET.
    int start = IDLE;
    if (mJtagState >= DRSELECT && mJtagState <= DREXIT2)
        start = DRPAUSE;
    else if (mJtagState >= IRSELECT && mJtagState <= IREXIT2)
        start = IRPAUSE;
    if (mJtagState != start) {
        const int status = jam_goto_jtag_state(start);
        if (status != JAMC_SUCCESS)
            return status;
    }

    unsigned char entry = 0;
    const int entryLength = EntryPath(scan, start, &entry);
    const bool capture = outData != nullptr;
    if (mBlockMode) {
        unsigned char zero = 0;
        jam_jtag_block_io(entryLength, &entry, &zero, nullptr);
        // The buffer is reused, so the end bit of an earlier scan has to be cleared first.
        std::memset(mScanTms.data, 0, static_cast<size_t>((total + 7) / 8));
        // TMS is 1 on the last bit alone, because that clock both shifts the bit and leaves the
        // shift state.
        PutBit(mScanTms.data, total - 1, true);
        // Captured bits overwrite the sent ones in the same buffer, so the data to send is gone
        // after this call.
        jam_jtag_block_io(total, mScanTms.data, buffer.data, capture ? buffer.data : nullptr);
    } else {
        for (int i = 0; i < entryLength; ++i)
            jam_jtag_io((entry >> i) & 1, 0, 0);
        for (long i = 0; i < total; ++i) {
            const int tdo = jam_jtag_io(i == total - 1 ? 1 : 0, GetBit(buffer.data, i) ? 1 : 0, capture ? 1 : 0);
            if (capture)
                PutBit(buffer.data, i, tdo != 0);
        }
    }
    // Goes from the exit state to the pause state, which the next line records.
    jam_jtag_io(0, 0, 0);
    mJtagState = ir ? IRPAUSE : DRPAUSE;

    const int stop = ir ? mIrStopState : mDrStopState;
    const int status = mJtagState != stop ? jam_goto_jtag_state(stop) : JAMC_SUCCESS;
    if (capture) {
        // Drops the padding bits and copies just the data bits out. This happens even when the
        // move to the stop state failed, with that failure still returned.
        for (long i = 0; i < count; ++i)
            PutBit(outData, outIndex + i, GetBit(buffer.data, pre.count + i));
    }
    return status;
}

int CJAM::jam_do_irscan(long count, const unsigned char* data, long startIndex)
{
    return DoScan(Scan::IR, count, data, startIndex, nullptr, 0);
}

int CJAM::jam_swap_ir(long count, const unsigned char* inData, long inIndex, unsigned char* outData, long outIndex)
{
    return DoScan(Scan::IR, count, inData, inIndex, outData, outIndex);
}

int CJAM::jam_do_drscan(long count, const unsigned char* data, long startIndex)
{
    return DoScan(Scan::DR, count, data, startIndex, nullptr, 0);
}

int CJAM::jam_swap_dr(long count, const unsigned char* inData, long inIndex, unsigned char* outData, long outIndex)
{
    return DoScan(Scan::DR, count, inData, inIndex, outData, outIndex);
}

// Frees the padding and scan buffers, after a return to IDLE if one is asked for and the state is
// known. The counts are cleared too, since DoScan would otherwise read padding bits from freed
// buffers.
void CJAM::jam_free_jtag_padding_buffers(int resetJtag)
{
    if (resetJtag && mJtagState != ILLEGAL_JTAG_STATE)
        jam_jtag_reset_idle();
    for (Padding* padding : {&mDrPreamble, &mDrPostamble, &mIrPreamble, &mIrPostamble}) {
        Release(padding->bits);
        padding->count = 0;
    }
    Release(mDrScan);
    Release(mIrScan);
    Release(mScanTms);
}
