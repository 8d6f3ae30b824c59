<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW" sourcelanguage="zh_CN">
<context>
    <name>AbstractImSDK</name>
    <message>
        <source>*您收到一条高密级消息，由于当前等级不够，无法查看*</source>
        <translation>*您收到一條高密級消息，由於當前等級不夠，無法查看*</translation>
    </message>
</context>
<context>
    <name>AppState</name>
    <message>
        <source>%1分%2秒前</source>
        <translation>%1分%2秒前</translation>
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
        <translation>表單</translation>
    </message>
</context>
<context>
    <name>DesktopApp</name>
    <message>
        <source>确定卸载%1？</source>
        <translation>確定卸載%1？</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>確定</translation>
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
        <translation>開啟圖片</translation>
    </message>
    <message>
        <source>图片文件 (*.png *.jpg *.bmp)</source>
        <translation>圖片檔案 (*.png *.jpg *.bmp)</translation>
    </message>
    <message>
        <source>打开文件</source>
        <translation>開啟檔案</translation>
    </message>
    <message>
        <source>所有文件 (*.*)</source>
        <translation>所有檔案 (*.*)</translation>
    </message>
</context>
<context>
    <name>InstanceMessage</name>
    <message>
        <source>欢迎使用</source>
        <translation>歡迎使用</translation>
    </message>
    <message>
        <source>通知中心</source>
        <translation>通知中心</translation>
    </message>
    <message>
        <source>%1想要控制您的桌面.</source>
        <translation>%1想要控制您的桌面.</translation>
    </message>
    <message>
        <source>是否同意%1控制?</source>
        <translation>是否同意%1控制?</translation>
    </message>
    <message>
        <source>%1请求协助.</source>
        <translation>%1請求協助.</translation>
    </message>
    <message>
        <source>是否同意%1协助?</source>
        <translation>是否同意%1協助?</translation>
    </message>
    <message>
        <source>%1拒绝了您的桌面控制请求.</source>
        <translation>%1拒絕了您的桌面控制請求.</translation>
    </message>
    <message>
        <source>%1同意了控制您的桌面控制请求.</source>
        <translation>%1同意了控制您的桌面控制請求.</translation>
    </message>
    <message>
        <source>%1拒绝了控制您的桌面控制请求.</source>
        <translation>%1拒絕了控制您的桌面控制請求.</translation>
    </message>
    <message>
        <source>本机的一个程序请求让%1控制您的桌面.</source>
        <translation>本機的一個程式請求讓%1控制您的桌面.</translation>
    </message>
    <message>
        <source>是否同意%1控制您的桌面?</source>
        <translation>是否同意%1控制您的桌面?</translation>
    </message>
</context>
<context>
    <name>KorvaneImSDK</name>
    <message>
        <source>发起了新的群聊</source>
        <translation>發起了新的群聊</translation>
    </message>
    <message>
        <source>加入了群聊</source>
        <translation>加入了群聊</translation>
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
    <name>Mycodeimg</name>
    <message>
        <source>保存图片</source>
        <translation>儲存圖片</translation>
    </message>
</context>
<context>
    <name>NetworkQualityPrivate</name>
    <message>
        <source>检测中</source>
        <translation>檢測中</translation>
    </message>
    <message>
        <source>很好</source>
        <translation>很好</translation>
    </message>
    <message>
        <source>好</source>
        <translation>好</translation>
    </message>
    <message>
        <source>一般</source>
        <translation>一般</translation>
    </message>
    <message>
        <source>差</source>
        <translation>差</translation>
    </message>
    <message>
        <source>很差</source>
        <translation>很差</translation>
    </message>
    <message>
        <source>无网络</source>
        <translation>無網路</translation>
    </message>
    <message>
        <source>极差</source>
        <translation>極差</translation>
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
<context>
    <name>PttService</name>
    <message>
        <source>服务器断开</source>
        <translation>伺服器斷開</translation>
    </message>
    <message>
        <source>正在连接</source>
        <translation>正在連線</translation>
    </message>
    <message>
        <source>正常</source>
        <translation>正常</translation>
    </message>
    <message>
        <source>断开</source>
        <translation>斷開</translation>
    </message>
    <message>
        <source>未知</source>
        <translation>未知</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>web服务 v2.0</source>
        <translation>web服務 v2.0</translation>
    </message>
    <message>
        <source>im internal 服务</source>
        <translation>im internal 服務</translation>
    </message>
</context>
<context>
    <name>ScreenShotPart</name>
    <message>
        <source>确认</source>
        <translation>確認</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>SoftPhoneManager</name>
    <message>
        <source>1秒钟</source>
        <translation>1秒鐘</translation>
    </message>
    <message>
        <source>天</source>
        <translation>天</translation>
    </message>
    <message>
        <source>小时</source>
        <translation>小時</translation>
    </message>
    <message>
        <source>分</source>
        <translation>分</translation>
    </message>
    <message>
        <source>秒</source>
        <translation>秒</translation>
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
        <translation>%1 位元組</translation>
    </message>
    <message>
        <source>大约 1 小时</source>
        <translation>大約 1 小時</translation>
    </message>
    <message>
        <source>大约 %1 小时</source>
        <translation>大約 %1 小時</translation>
    </message>
    <message>
        <source>1 分钟</source>
        <translation>1 分鐘</translation>
    </message>
    <message>
        <source>%1 分钟</source>
        <translation>%1 分鐘</translation>
    </message>
    <message>
        <source>1 秒</source>
        <translation>1 秒</translation>
    </message>
    <message>
        <source>%1 秒</source>
        <translation>%1 秒</translation>
    </message>
</context>
<context>
    <name>WebCommondControl</name>
    <message>
        <source>切换账号</source>
        <translation>切換帳號</translation>
    </message>
    <message>
        <source>是否切换到账号 %1？</source>
        <translation>是否切換到帳號 %1？</translation>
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
