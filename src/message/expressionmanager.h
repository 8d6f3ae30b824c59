#pragma once

#include <QString>

// The fixed table of the 58 chat emoticons: the bracketed name a chat text carries ("[微笑]") and
// the picture shown for it, carried as the resource "qrc:/Facenew/<index>.png".
class ExpressionManager
{
public:
    static const int kCount = 58;

    ExpressionManager();

    // The picture of entry index, "" outside 0 to 57.
    QString getEmotionUrl(int index) const;
    // The picture of the emoticon named exactly name (brackets included), "" when there is none.
    QString getEmotionUrl(const QString &name) const;
    // The name of the emoticon whose picture is exactly url, "" when there is none.
    QString getEmotionName(const QString &url) const;
    // The length of the longest name, brackets included: longer text names no emoticon.
    int longestName() const { return m_longestName; }

private:
    struct Entry
    {
        int index = 0;
        QString name;
        QString url;
    };
    Entry m_entries[kCount];
    int m_longestName = 0;
};
