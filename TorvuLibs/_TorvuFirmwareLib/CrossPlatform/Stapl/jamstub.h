#pragma once

#include <utility>

// Hosts the STAPL player that programs the links' logic devices: the port
// layer it calls (the program image from memory, messages, delays, memory),
// the JTAG layer that turns its TAP moves and scans into bit transfers, and
// the command-line entry. A derived class clocks the bits out.
class CJAM
{
public:
    // TAP states, numbered as the STAPL player numbers them.
    enum JtagState {
        ILLEGAL_JTAG_STATE = -1,
        RESET = 0,
        IDLE = 1,
        DRSELECT = 2,
        DRCAPTURE = 3,
        DRSHIFT = 4,
        DREXIT1 = 5,
        DRPAUSE = 6,
        DREXIT2 = 7,
        DRUPDATE = 8,
        IRSELECT = 9,
        IRCAPTURE = 10,
        IRSHIFT = 11,
        IREXIT1 = 12,
        IRPAUSE = 13,
        IREXIT2 = 14,
        IRUPDATE = 15,
    };

    // Statuses of the JTAG layer (the player's numbers).
    enum JtagStatus {
        JAMC_SUCCESS = 0,
        JAMC_OUT_OF_MEMORY = 1,
        JAMC_INTERNAL_ERROR = 10,
    };

    CJAM();
    virtual ~CJAM();
    CJAM(const CJAM&) = delete;
    CJAM& operator=(const CJAM&) = delete;

    // One TCK cycle; the TDO bit.
    virtual int jam_jtag_io(int tms, int tdi, int read_tdo) = 0;
    // count cycles; bit n of each buffer is bit n % 8 of byte n / 8. tdo may
    // be null when nothing is captured.
    virtual int jam_jtag_block_io(long count, unsigned char* tms, unsigned char* tdi, unsigned char* tdo) = 0;

    // The player's command line: "-a<action>", "-d<name=value>", "-h",
    // "-m<bytes>", "-v" and the program's path. The run result (0, 1 for
    // argument and file problems, 100 + the player status, 200 + a non-zero
    // exit code) and the program's exit code.
    std::pair<int, int> JAMmain(int argc, char** argv);

    // Port layer.
    int jam_getc();
    int jam_seek(long offset);
    void jam_message(const char* text);
    void jam_export(const char* key, long value);
    void jam_delay(long microseconds);
    int jam_set_frequency(long hertz);
    void calibrate_delay();
    void* jam_malloc(unsigned int size);
    void jam_free(void* pointer);
    long get_tick_count();
    void close_jtag_hardware();
    static void jam_add_bit(long n, unsigned char* tmsBuffer, unsigned char* tdiBuffer, int tms, int tdi);

    // JTAG layer. Data buffers are read from and written at the given bit
    // index; a null padding buffer means all ones.
    void jam_init_jtag();
    int jam_set_drstop_state(int state);
    int jam_set_irstop_state(int state);
    int jam_set_dr_preamble(long count, long startIndex, const unsigned char* data);
    int jam_set_ir_preamble(long count, long startIndex, const unsigned char* data);
    int jam_set_dr_postamble(long count, long startIndex, const unsigned char* data);
    int jam_set_ir_postamble(long count, long startIndex, const unsigned char* data);
    int jam_jtag_reset_idle();
    int jam_goto_jtag_state(int state);
    int jam_do_wait_cycles(long cycles, int waitState);
    int jam_do_wait_microseconds(long microseconds, int waitState);
    int jam_do_irscan(long count, const unsigned char* data, long startIndex);
    int jam_swap_ir(long count, const unsigned char* inData, long inIndex, unsigned char* outData, long outIndex);
    int jam_do_drscan(long count, const unsigned char* data, long startIndex);
    int jam_swap_dr(long count, const unsigned char* inData, long inIndex, unsigned char* outData, long outIndex);
    void jam_free_jtag_padding_buffers(int resetJtag);

    // Limits of a fixed workspace, in bits.
    static constexpr long kFixedDrPadding = 1024;
    static constexpr long kFixedIrPadding = 256;
    static constexpr long kFixedDrScan = 2048;
    static constexpr long kFixedIrScan = 512;

    // Host state.
    unsigned char* mImage = nullptr;
    long mImageSize = 0;
    long mReadPosition = 0;
    char* mWorkspace = nullptr;
    long mWorkspaceSize = 0;
    bool mVerbose = false;

    // JTAG state.
    int mJtagState = ILLEGAL_JTAG_STATE;
    int mDrStopState = IDLE;
    int mIrStopState = IDLE;
    bool mBlockMode = true;
    long mOneMsDelay = 0;
    long mTckDelay = 0;

private:
    // A growable bit buffer from the C allocator.
    struct Bits
    {
        unsigned char* data = nullptr;
        long bytes = 0;
    };
    struct Padding
    {
        long count = 0;
        Bits bits;
    };
    enum class Scan { IR, DR };

    bool Reserve(Bits& bits, long count);
    void Release(Bits& bits);
    int SetPadding(Padding& padding, long limit, long count, long startIndex, const unsigned char* data);
    int DoScan(Scan scan, long count, const unsigned char* inData, long inIndex, unsigned char* outData,
               long outIndex);
    // The TMS values from the start state into the shift state.
    static int EntryPath(Scan scan, int startState, unsigned char* tms);
    void Clock(int tms);
    static int NextState(int state, int tms);
    static int TmsToward(int state, int target);

    Padding mDrPreamble;
    Padding mDrPostamble;
    Padding mIrPreamble;
    Padding mIrPostamble;
    Bits mDrScan;
    Bits mIrScan;
    Bits mScanTms;
};
