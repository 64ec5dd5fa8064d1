#pragma once

#include <QList>
#include <QMap>
#include <QString>

class ZNumberFormatter;

// Value records of editable properties.

struct ZDoubleType
{
    double mValue = 0.0;
    QString mText; // the value as displayed

    // Stores the value and re-renders the text in the style of the old text.
    void SetValue(double value, ZNumberFormatter& formatter);

    bool operator==(const ZDoubleType& other) const { return mValue == other.mValue; }
    bool operator!=(const ZDoubleType& other) const { return !(*this == other); }
};

struct ZListType
{
    int mSelectedIndex = 0;
    QList<QString> mNames;
    QList<bool> mFlags; // one per name

    // Offered with ZListType's interface; only the tests ask for it.
    void AddName(const QString& name, bool flag)
    {
        mNames.append(name);
        mFlags.append(flag);
    }
    // Offered with ZListType's interface; only the tests ask for it.
    void AddName(const QString& name, bool flag, int index)
    {
        if (index < 0 || index >= mNames.size())
            return;
        mNames[index] = name;
        mFlags[index] = flag;
    }

    bool operator==(const ZListType& o) const
    {
        return mSelectedIndex == o.mSelectedIndex && mNames == o.mNames && mFlags == o.mFlags;
    }
    bool operator!=(const ZListType& o) const { return !(*this == o); }
};

struct ZListWithStateType
{
    int mSelectedIndex = 0;
    QList<QString> mNames;
    bool mEnabled = false;

    bool operator==(const ZListWithStateType& o) const
    {
        return mSelectedIndex == o.mSelectedIndex && mNames == o.mNames && mEnabled == o.mEnabled;
    }
    bool operator!=(const ZListWithStateType& o) const { return !(*this == o); }
};

struct ZCheckListType
{
    QList<QString> mNames;
    QMap<int, bool> mChecked; // a missing entry means not checked

    // Takes the names and unchecks indexes 0 .. count-1; entries beyond stay.
    // Offered with ZCheckListType's interface; only the tests ask for it.
    void SetNames(QList<QString>& names)
    {
        mNames = names;
        for (int i = 0; i < mNames.size(); ++i)
            mChecked[i] = false;
    }
    // Offered with ZCheckListType's interface; only the tests ask for it.
    void SetChecked(int index, bool checked)
    {
        if (index >= 0 && index < mNames.size())
            mChecked[index] = checked;
    }

    bool operator==(const ZCheckListType& o) const { return mNames == o.mNames && mChecked == o.mChecked; }
    bool operator!=(const ZCheckListType& o) const { return !(*this == o); }
};

struct ZCheckListWithStateType : ZCheckListType
{
    bool mEnabled = false;

    bool operator==(const ZCheckListWithStateType& o) const
    {
        return ZCheckListType::operator==(o) && mEnabled == o.mEnabled;
    }
    bool operator!=(const ZCheckListWithStateType& o) const { return !(*this == o); }
};

struct ZIntMinMaxType
{
    int mMinimum = 0;
    int mMaximum = 0;

    bool operator==(const ZIntMinMaxType& o) const { return mMinimum == o.mMinimum && mMaximum == o.mMaximum; }
    bool operator!=(const ZIntMinMaxType& o) const { return !(*this == o); }
};

struct ZIntRangeButtonType
{
    int mValue1 = 0;
    int mValue2 = 0;
    int mValue3 = 0;

    bool operator==(const ZIntRangeButtonType& o) const
    {
        return mValue1 == o.mValue1 && mValue2 == o.mValue2 && mValue3 == o.mValue3;
    }
    bool operator!=(const ZIntRangeButtonType& o) const { return !(*this == o); }
};

struct ZIntRangeWithStateType
{
    int mValue1 = 0;
    int mValue2 = 0;
    int mValue3 = 0;
    bool mEnabled = false;

    bool operator==(const ZIntRangeWithStateType& o) const
    {
        return mValue1 == o.mValue1 && mValue2 == o.mValue2 && mValue3 == o.mValue3 && mEnabled == o.mEnabled;
    }
    bool operator!=(const ZIntRangeWithStateType& o) const { return !(*this == o); }
};

struct ZDoubleRangeType
{
    double mValue1 = 0.0;
    double mValue2 = 0.0;
    double mValue3 = 0.0;

    bool operator==(const ZDoubleRangeType& o) const
    {
        return mValue1 == o.mValue1 && mValue2 == o.mValue2 && mValue3 == o.mValue3;
    }
    bool operator!=(const ZDoubleRangeType& o) const { return !(*this == o); }
};

struct ZPixmapListType
{
    int mSelectedIndex = 0;
    QList<QString> mImageNames;

    bool operator==(const ZPixmapListType& o) const
    {
        return mSelectedIndex == o.mSelectedIndex && mImageNames == o.mImageNames;
    }
    bool operator!=(const ZPixmapListType& o) const { return !(*this == o); }
};
