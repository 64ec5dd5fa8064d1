#pragma once

// Fixed-capacity first-in first-out queue of bytes in a ring buffer, between
// a device's receiving thread and the reader of its samples. Not locked: the
// owner guards every call with its own mutex.
class CQueue
{
public:
    // A negative capacity gives an empty queue that is always full.
    explicit CQueue(long capacity);
    ~CQueue();

    CQueue(const CQueue&) = delete;
    CQueue& operator=(const CQueue&) = delete;

    void Clear();
    bool IsEmpty() const;
    bool IsFull() const;
    long GetCount() const;

    // False when full; nothing is ever overwritten.
    bool Add(unsigned char byte);
    // Adds bytes in order until the queue is full (then false); *added tells
    // how many went in.
    bool Add(void* source, long count, long* added = nullptr);

    bool Remove(unsigned char* byte);
    // The next byte (0-255), or -1 when empty.
    int Remove();
    // Removes at most wanted bytes, in whole blocks of blockSize; fewer than
    // one block queued removes nothing and still succeeds. False for a null
    // destination or a block size below 1.
    bool Remove(void* destination, long wanted, long* removed = nullptr, int blockSize = 1);

private:
    unsigned char* mBufferStart;
    unsigned char* mWrite;
    unsigned char* mRead;
    unsigned char* mBufferEnd;
    long long mCapacity;
    long long mCount;
};
