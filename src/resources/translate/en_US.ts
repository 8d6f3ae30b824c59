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
    <name>headDeal</name>
    <message>
        <source>头像修改失败!:%1</source>
        <translation> Modified failed!:%1</translation>
    </message>
    <message>
        <source>头像修改成功</source>
        <translation> Head image modified </translation>
    </message>
    <message>
        <source>头像修改失败:</source>
        <translation> Modified failed</translation>
    </message>
</context>
</TS>
