/*
 * Carries Kiral blocks over a serial port: write the command, then send data and read a status
 * byte, or read the reply. Connect sets the line parameters before its inquiry, which comes back
 * through SendKiralRequest. Start and stop commands also set mSampling, which decides the result
 * of GetSampleData.
 */
#include "Kiral/KiralSerialDriver.h"

#include "Serial/ISerialPort.h"
#include "Serial/SerialReadWithin.h"
#include "System/ZSystemUtility.h"

#include <QtDebug>

using namespace KiralProtocol;

bool KiralSerialDriver::Connect()
{
    if (!mPort)
        return false;
    if (!mPort->SetParams(19200, ISerialPort::NoParity, 8, 1))
        return false;
    QString vendor;
    QString product;
    QString revision;
    // The texts are discarded; a reply that arrives and parses is the proof of a connection.
    return Inquiry(vendor, product, revision);
}

bool KiralSerialDriver::SendKiralRequest(const unsigned char* command, bool out, void* data, int length,
                                         int* transferred, int timeoutMs)
{
    if (!mPort || !command)
        return false;
    const unsigned char opcode = command[0];
    // Stale input would otherwise be taken for the status byte that answers the setup data.
    if (IsSetupBlock(command))
        mPort->PurgeInput();

    // The line takes a single byte in place of the inquiry block.
    const bool written = opcode == KiralProtocol::Inquiry ? mPort->WriteData(&kSerialInquiryByte, 1)
                                                          : mPort->WriteData(command, 6);
    if (!written) {
        qDebug("Failed to write CDB 0x%02x\n", opcode == KiralProtocol::Inquiry ? kSerialInquiryByte : opcode);
        return false;
    }
    mPort->FlushOutput();

    if (data && out && length > 0) {
        if (!mPort->WriteData(data, length)) {
            qDebug("Failed to write Kiral data: CDB=0x%02x\n", opcode);
            return false;
        }
        mPort->FlushOutput();
        // Sent data is answered by one status byte, where 0 means success. A command without data
        // skips this, so its success means just that the bytes were written.
        unsigned char status = 0;
        int got = 0;
        if (!SerialReadWithin(mPort, &status, 1, &got, timeoutMs) || status != 0) {
            qDebug("Failed to read Kiral cmd status: CDB=0x%02x, status=%d\n", opcode, status);
            return false;
        }
    } else if (data && !out && length > 0) {
        if (!SerialReadWithin(mPort, data, length, transferred, timeoutMs)) {
            qDebug("Failed to read Kiral data: CDB=0x%02x\n", opcode);
            return false;
        }
    }

    // The state changes after the command was written, so a failed write leaves it alone. The
    // purge drops samples still waiting, which the next reply read would otherwise pick up.
    if (opcode == KiralProtocol::StopSampling) {
        mSampling = false;
        mPort->PurgeInput();
    } else if (opcode == KiralProtocol::StartSampling) {
        mSampling = true;
    }
    ZSystemUtility::SleepMilliseconds(5);
    return true;
}

bool KiralSerialDriver::GetSampleData(void* buffer, long size, long* got)
{
    if (!mPort)
        return false;
    int count = 0;
    const bool ok = mPort->ReadData(buffer, static_cast<int>(size), &count, 0);
    if (got)
        *got = count;
    // The result is false once sampling has stopped, even if bytes were read, so the count is
    // stored first.
    return ok && mSampling;
}
