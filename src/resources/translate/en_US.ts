<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>AbstractImSDK</name>
    <message>
        <source>*您收到一条高密级消息，由于当前等级不够，无法查看*</source>
        <translation>*You received a message of a higher security level; your current level is not high enough to view it*</translation>
    </message>
</context>
<context>
    <name>AppState</name>
    <message>
        <source>%1分%2秒前</source>
        <translation>%1 min %2 s ago</translation>
    </message>
</context>
<context>
    <name>BaseDav</name>
    <message>
        <source>Message From Collection.</source>
        <translation>Message From Collection.</translation>
    </message>
    <message>
        <source>Error from Dav_Module!</source>
        <translation>Error from Dav_Module!</translation>
    </message>
</context>
<context>
    <name>BootPage</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
</context>
<context>
    <name>DesktopApp</name>
    <message>
        <source>确定卸载%1？</source>
        <translation>Uninstall %1?</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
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
    <name>Gui_Info</name>
    <message>
        <source>Download dir</source>
        <translation>Download dir</translation>
    </message>
    <message>
        <source>dir</source>
        <translation>dir</translation>
    </message>
    <message>
        <source>file</source>
        <translation>file</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Continue</translation>
    </message>
</context>
<context>
    <name>ImagePicker</name>
    <message>
        <source>打开图片</source>
        <translation>Open picture</translation>
    </message>
    <message>
        <source>图片文件 (*.png *.jpg *.bmp)</source>
        <translation>Pictures (*.png *.jpg *.bmp)</translation>
    </message>
    <message>
        <source>打开文件</source>
        <translation>Open file</translation>
    </message>
    <message>
        <source>所有文件 (*.*)</source>
        <translation>All files (*.*)</translation>
    </message>
</context>
<context>
    <name>InstanceMessage</name>
    <message>
        <source>欢迎使用</source>
        <translation>Welcome to </translation>
    </message>
    <message>
        <source>通知中心</source>
        <translation>Notice centre</translation>
    </message>
    <message>
        <source>%1想要控制您的桌面.</source>
        <translation>%1 wants to control your desktop.</translation>
    </message>
    <message>
        <source>是否同意%1控制?</source>
        <translation>Let %1 take control?</translation>
    </message>
    <message>
        <source>%1请求协助.</source>
        <translation>%1 asks you to assist.</translation>
    </message>
    <message>
        <source>是否同意%1协助?</source>
        <translation>Assist %1?</translation>
    </message>
    <message>
        <source>%1拒绝了您的桌面控制请求.</source>
        <translation>%1 declined your request to control the desktop.</translation>
    </message>
    <message>
        <source>%1同意了控制您的桌面控制请求.</source>
        <translation>%1 accepted to control your desktop.</translation>
    </message>
    <message>
        <source>%1拒绝了控制您的桌面控制请求.</source>
        <translation>%1 declined to control your desktop.</translation>
    </message>
    <message>
        <source>本机的一个程序请求让%1控制您的桌面.</source>
        <translation>A program on this computer asks to let %1 control your desktop.</translation>
    </message>
    <message>
        <source>是否同意%1控制您的桌面?</source>
        <translation>Let %1 control your desktop?</translation>
    </message>
</context>
<context>
    <name>KorvaneImSDK</name>
    <message>
        <source>发起了新的群聊</source>
        <translation> started a new group chat</translation>
    </message>
    <message>
        <source>加入了群聊</source>
        <translation> joined the group chat</translation>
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
    <name>Mycodeimg</name>
    <message>
        <source>保存图片</source>
        <translation>Save picture</translation>
    </message>
</context>
<context>
    <name>NetworkQualityPrivate</name>
    <message>
        <source>检测中</source>
        <translation>Checking</translation>
    </message>
    <message>
        <source>很好</source>
        <translation>Very good</translation>
    </message>
    <message>
        <source>好</source>
        <translation>Good</translation>
    </message>
    <message>
        <source>一般</source>
        <translation>Fair</translation>
    </message>
    <message>
        <source>差</source>
        <translation>Poor</translation>
    </message>
    <message>
        <source>很差</source>
        <translation>Very poor</translation>
    </message>
    <message>
        <source>无网络</source>
        <translation>No network</translation>
    </message>
    <message>
        <source>极差</source>
        <translation>Extremely poor</translation>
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
<context>
    <name>PttService</name>
    <message>
        <source>服务器断开</source>
        <translation>Server disconnected</translation>
    </message>
    <message>
        <source>正在连接</source>
        <translation>Connecting</translation>
    </message>
    <message>
        <source>正常</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>断开</source>
        <translation>Disconnected</translation>
    </message>
    <message>
        <source>未知</source>
        <translation>Unknown</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>web服务 v2.0</source>
        <translation>Web service v2.0</translation>
    </message>
    <message>
        <source>im internal 服务</source>
        <translation>im internal service</translation>
    </message>
</context>
<context>
    <name>ScreenShotPart</name>
    <message>
        <source>确认</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>SoftPhoneManager</name>
    <message>
        <source>1秒钟</source>
        <translation>1 second</translation>
    </message>
    <message>
        <source>天</source>
        <translation>d</translation>
    </message>
    <message>
        <source>小时</source>
        <translation>h</translation>
    </message>
    <message>
        <source>分</source>
        <translation>min</translation>
    </message>
    <message>
        <source>秒</source>
        <translation>s</translation>
    </message>
</context>
<context>
    <name>VersionDownload</name>
    <message>
        <source>%1 MB</source>
        <translation>%1 MB</translation>
    </message>
    <message>
        <source>%1 KB</source>
        <translation>%1 KB</translation>
    </message>
    <message>
        <source>%1 bytes</source>
        <translation>%1 bytes</translation>
    </message>
    <message>
        <source>大约 1 小时</source>
        <translation>About 1 hour</translation>
    </message>
    <message>
        <source>大约 %1 小时</source>
        <translation>About %1 hours</translation>
    </message>
    <message>
        <source>1 分钟</source>
        <translation>1 minute</translation>
    </message>
    <message>
        <source>%1 分钟</source>
        <translation>%1 minutes</translation>
    </message>
    <message>
        <source>1 秒</source>
        <translation>1 second</translation>
    </message>
    <message>
        <source>%1 秒</source>
        <translation>%1 seconds</translation>
    </message>
</context>
<context>
    <name>WebCommondControl</name>
    <message>
        <source>切换账号</source>
        <translation>Switch account</translation>
    </message>
    <message>
        <source>是否切换到账号 %1？</source>
        <translation>Switch to account %1?</translation>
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
