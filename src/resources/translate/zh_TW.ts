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
    <name>headDeal</name>
    <message>
        <source>头像修改失败!:%1</source>
        <translation>頭像修改失敗!:%1</translation>
    </message>
    <message>
        <source>头像修改成功</source>
        <translation>頭像修改成功</translation>
    </message>
    <message>
        <source>头像修改失败:</source>
        <translation>頭像修改失敗:</translation>
    </message>
</context>
</TS>
