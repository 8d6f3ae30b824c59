<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW" sourcelanguage="zh_CN">
<context>
    <name>BootPage</name>
    <message>
        <source>Form</source>
        <translation>表單</translation>
    </message>
</context>
<context>
    <name>FileManager</name>
    <message>
        <source>另存为</source>
        <translation>另存為</translation>
    </message>
    <message>
        <source>文件 (*.*)</source>
        <translation>檔案 (*.*)</translation>
    </message>
</context>
<context>
    <name>LanguageManage</name>
    <message>
        <source>跟随系统</source>
        <translation>跟隨系統</translation>
    </message>
</context>
<context>
    <name>PhoneCall</name>
    <message>
        <source>发起的通话,通话时长：%1秒</source>
        <translation>發起的通話,通話時長：%1秒</translation>
    </message>
    <message>
        <source>发起的通话，对方拒绝接听</source>
        <translation>發起的通話，對方拒絕接聽</translation>
    </message>
    <message>
        <source>发起的通话，已取消</source>
        <translation>發起的通話，已取消</translation>
    </message>
</context>
</TS>
