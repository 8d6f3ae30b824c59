/*
 * Builds the emoticon table once in the constructor and answers lookups by index, name or picture
 * address from it. Lookups by text scan the entries in order and need an exact match; nothing
 * changes after construction.
 */
#include "expressionmanager.h"

namespace {
// The position is the index and the picture's number: "[微笑]" at 1 gets qrc:/Facenew/1.png.
// Inserting or reordering names shifts the pictures of those behind.
const char *const kNames[ExpressionManager::kCount] = {
    "[呕吐]",   "[微笑]",   "[吐舌]",   "[哈哈]",   "[色]",   "[墨镜]",     "[调皮]",     "[害怕]",   "[叹气]",
    "[生气]",   "[龇牙]",   "[大哭]",   "[惊讶]",   "[嘘]",   "[闭嘴]",     "[打哈欠]",   "[邪恶]",   "[亲亲]",
    "[笑哭]",   "[捂嘴笑]", "[大笑]",   "[无语]",   "[失望]", "[疑惑]",     "[冒星星]",   "[帅气]",   "[鄙视]",
    "[流口水]", "[打瞌睡]", "[吓人]",   "[感冒]",   "[口罩]", "[量体温]",   "[怒目]",     "[上火]",   "[咒骂]",
    "[音乐]",   "[握手]",   "[爱心]",   "[心碎]",   "[猪头]", "[女运动员]", "[男运动员]", "[打呼噜]", "[一百分]",
    "[围巾]",   "[红包]",   "[鞭炮]",   "[棒棒糖]", "[保佑]", "[礼盒]",     "[生日蛋糕]", "[骷髅头]", "[火苗]",
    "[凋谢]",   "[摩托]",   "[向日葵]", "[苹果]",
};
} // namespace

ExpressionManager::ExpressionManager()
{
    for (int i = 0; i < kCount; ++i) {
        m_entries[i] = {i, QString::fromUtf8(kNames[i]), QStringLiteral("qrc:/Facenew/%1.png").arg(i)};
        // Counted in UTF-16 units with the brackets: "[微笑]" is 4, and "[女运动员]" makes the maximum
        // 6.
        m_longestName = qMax(m_longestName, m_entries[i].name.size());
    }
}

QString ExpressionManager::getEmotionUrl(int index) const
{
    return index >= 0 && index < kCount ? m_entries[index].url : QString();
}

QString ExpressionManager::getEmotionUrl(const QString &name) const
{
    for (const Entry &entry : m_entries)
        if (entry.name == name)
            return entry.url;
    return QString();
}

QString ExpressionManager::getEmotionName(const QString &url) const
{
    for (const Entry &entry : m_entries)
        if (entry.url == url)
            return entry.name;
    return QString();
}
