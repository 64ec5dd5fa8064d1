#pragma once

class ZSingleValueDataSource;

// An adapter over a single-value source; its caller owns it.
class ZConstantDataAdapter
{
public:
    explicit ZConstantDataAdapter(ZSingleValueDataSource* source) : mSource(source) {}
    virtual ~ZConstantDataAdapter() = default;

    ZSingleValueDataSource* GetSource() const { return mSource; }

protected:
    ZSingleValueDataSource* mSource;
};
