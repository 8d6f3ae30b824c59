<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>BootPage</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
</context>
<context>
    <name>FileManager</name>
    <message>
        <source>另存为</source>
        <translation>Save as</translation>
    </message>
    <message>
        <source>文件 (*.*)</source>
        <translation>Files (*.*)</translation>
    </message>
</context>
<context>
    <name>LanguageManage</name>
    <message>
        <source>跟随系统</source>
        <translation>Follow system</translation>
    </message>
</context>
<context>
    <name>PhoneCall</name>
    <message>
        <source>发起的通话,通话时长：%1秒</source>
        <translation>Call placed, duration: %1 s</translation>
    </message>
    <message>
        <source>发起的通话，对方拒绝接听</source>
        <translation>Call placed, declined</translation>
    </message>
    <message>
        <source>发起的通话，已取消</source>
        <translation>Call placed, cancelled</translation>
    </message>
</context>
</TS>
