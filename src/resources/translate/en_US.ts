<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>AboutBox</name>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>版本</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>修订号</source>
        <translation>Revision</translation>
    </message>
    <message>
        <source>构建日期</source>
        <translation>Build date</translation>
    </message>
    <message>
        <source>操作系统</source>
        <translation>Operating system</translation>
    </message>
    <message>
        <source>处理器架构</source>
        <translation>Processor architecture</translation>
    </message>
    <message>
        <source>网卡地址</source>
        <translation>Network card address</translation>
    </message>
    <message>
        <source>本机不支持分享。</source>
        <translation>Sharing is not available on this computer.</translation>
    </message>
    <message>
        <source>分享本应用</source>
        <translation>Share this app</translation>
    </message>
</context>
<context>
    <name>AbstractImSDK</name>
    <message>
        <source>*您收到一条高密级消息，由于当前等级不够，无法查看*</source>
        <translation>*You received a message of a higher security level; your current level is not high enough to view it*</translation>
    </message>
    <message>
        <source>图片</source>
        <translation>Picture</translation>
    </message>
    <message>
        <source>语音</source>
        <translation>Voice</translation>
    </message>
    <message>
        <source>文件</source>
        <translation>File</translation>
    </message>
</context>
<context>
    <name>AccountForms</name>
    <message>
        <source>验证码登录</source>
        <translation>Sign in by code</translation>
    </message>
    <message>
        <source>注册</source>
        <translation>Register</translation>
    </message>
    <message>
        <source>找回密码</source>
        <translation>Reset password</translation>
    </message>
    <message>
        <source>获取验证码：请先输入账号。</source>
        <translation>Verification code: enter the account first.</translation>
    </message>
    <message>
        <source>%1：请输入新密码。</source>
        <translation>%1: enter the new password.</translation>
    </message>
    <message>
        <source>%1：两次输入的密码不一致。</source>
        <translation>%1: the two passwords differ.</translation>
    </message>
    <message>
        <source>获取验证码</source>
        <translation>Get code</translation>
    </message>
    <message>
        <source>验证码已发送，请查收短信。</source>
        <translation>The verification code was sent; check your text messages.</translation>
    </message>
    <message>
        <source>注册成功，请用新账号登录。</source>
        <translation>Registered. Sign in with the new account.</translation>
    </message>
    <message>
        <source>重置密码</source>
        <translation>Reset password</translation>
    </message>
    <message>
        <source>密码已重置，请用新密码登录。</source>
        <translation>The password was reset. Sign in with the new password.</translation>
    </message>
    <message>
        <source>账号</source>
        <translation>Account</translation>
    </message>
    <message>
        <source>验证码</source>
        <translation>Verification code</translation>
    </message>
    <message>
        <source>登录</source>
        <translation>Sign in</translation>
    </message>
    <message>
        <source>手机号</source>
        <translation>Mobile number</translation>
    </message>
    <message>
        <source>密码</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>再次输入密码</source>
        <translation>Password again</translation>
    </message>
    <message>
        <source>姓名</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>公司名称</source>
        <translation>Company</translation>
    </message>
    <message>
        <source>电子邮箱</source>
        <translation>E-mail</translation>
    </message>
    <message>
        <source>正在注册…</source>
        <translation>Registering…</translation>
    </message>
    <message>
        <source>新密码</source>
        <translation>New password</translation>
    </message>
    <message>
        <source>再次输入新密码</source>
        <translation>New password again</translation>
    </message>
    <message>
        <source>正在提交…</source>
        <translation>Sending…</translation>
    </message>
    <message>
        <source>正在登录…</source>
        <translation>Signing in…</translation>
    </message>
</context>
<context>
    <name>AccountPage</name>
    <message>
        <source>修改密码：请输入新密码。</source>
        <translation>Change password: enter the new password.</translation>
    </message>
    <message>
        <source>修改密码：两次输入的新密码不一致。</source>
        <translation>Change password: the two new passwords differ.</translation>
    </message>
    <message>
        <source>密码已修改。</source>
        <translation>The password was changed.</translation>
    </message>
    <message>
        <source>修改密码</source>
        <translation>Change password</translation>
    </message>
    <message>
        <source>原密码</source>
        <translation>Current password</translation>
    </message>
    <message>
        <source>新密码</source>
        <translation>New password</translation>
    </message>
    <message>
        <source>再次输入新密码</source>
        <translation>New password again</translation>
    </message>
    <message>
        <source>正在提交…</source>
        <translation>Sending…</translation>
    </message>
    <message>
        <source>截取屏幕</source>
        <translation>Cut screen</translation>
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
    <name>AuthInfo</name>
    <message>
        <source>未知</source>
        <translation>Unknown</translation>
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
    <name>BroadcastPage</name>
    <message>
        <source>请至少选择一个好友。</source>
        <translation>Pick at least one friend.</translation>
    </message>
    <message>
        <source>语音已发送给 %1 位好友。</source>
        <translation>Voice message sent to %1 friends.</translation>
    </message>
    <message>
        <source>好友</source>
        <translation>Friends</translation>
    </message>
    <message>
        <source>松开发送（%1 秒）</source>
        <translation>Release to send (%1 s)</translation>
    </message>
    <message>
        <source>按住说话</source>
        <translation>Hold to talk</translation>
    </message>
</context>
<context>
    <name>CalendarPage</name>
    <message>
        <source>请输入日程标题。</source>
        <translation>Enter a title for the entry.</translation>
    </message>
    <message>
        <source>日期应为“年-月-日”，例如 2026-12-15。</source>
        <translation>The date is year-month-day, for example 2026-12-15.</translation>
    </message>
    <message>
        <source>时间应为“时:分”，例如 09:30。</source>
        <translation>The time is hours:minutes, for example 09:30.</translation>
    </message>
    <message>
        <source>日程已添加</source>
        <translation>Entry added</translation>
    </message>
    <message>
        <source>日程已删除</source>
        <translation>Entry deleted</translation>
    </message>
    <message>
        <source>日程已分享</source>
        <translation>Entry shared</translation>
    </message>
    <message>
        <source>日程无法分享</source>
        <translation>The entry could not be shared</translation>
    </message>
    <message>
        <source>上个月</source>
        <translation>Previous month</translation>
    </message>
    <message>
        <source>下个月</source>
        <translation>Next month</translation>
    </message>
    <message>
        <source>添加日程</source>
        <translation>Add entry</translation>
    </message>
    <message>
        <source>分享</source>
        <translation>Share</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>标题</source>
        <translation>Title</translation>
    </message>
    <message>
        <source>类型</source>
        <translation>Kind</translation>
    </message>
    <message>
        <source>日期（年-月-日）</source>
        <translation>Date (year-month-day)</translation>
    </message>
    <message>
        <source>开始时间（时:分）</source>
        <translation>Start (hours:minutes)</translation>
    </message>
    <message>
        <source>结束时间（时:分）</source>
        <translation>End (hours:minutes)</translation>
    </message>
    <message>
        <source>说明</source>
        <translation>Description</translation>
    </message>
    <message>
        <source>分享日程</source>
        <translation>Share entry</translation>
    </message>
    <message>
        <source>号码或群号</source>
        <translation>Number or group</translation>
    </message>
    <message>
        <source>群聊</source>
        <translation>Group chat</translation>
    </message>
</context>
<context>
    <name>CallHistory</name>
    <message>
        <source>呼出</source>
        <translation>Outgoing</translation>
    </message>
    <message>
        <source>已接来电</source>
        <translation>Answered</translation>
    </message>
    <message>
        <source>未接来电</source>
        <translation>Missed</translation>
    </message>
    <message>
        <source>未接来电（未查看）</source>
        <translation>Missed (not seen)</translation>
    </message>
    <message>
        <source>搜索通话记录</source>
        <translation>Search call history</translation>
    </message>
    <message>
        <source>删除所选 (%1)</source>
        <translation>Delete selected (%1)</translation>
    </message>
    <message>
        <source>选择</source>
        <translation>Select</translation>
    </message>
    <message>
        <source>回拨</source>
        <translation>Call back</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>删除全部记录</source>
        <translation>Delete all calls</translation>
    </message>
    <message>
        <source>返回</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>删除通话记录</source>
        <translation>Delete call records</translation>
    </message>
    <message>
        <source>确定删除所选的通话记录吗？</source>
        <translation>Delete the chosen call records?</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>来电已转移</source>
        <translation>Redirected</translation>
    </message>
</context>
<context>
    <name>CallSettings</name>
    <message>
        <source>全部转移</source>
        <translation>Forward all calls</translation>
    </message>
    <message>
        <source>关机转移</source>
        <translation>Forward when off</translation>
    </message>
    <message>
        <source>无应答转移</source>
        <translation>Forward when unanswered</translation>
    </message>
    <message>
        <source>遇忙转移</source>
        <translation>Forward when busy</translation>
    </message>
    <message>
        <source>转移号码不能为空</source>
        <translation>The forwarding number cannot be empty</translation>
    </message>
    <message>
        <source>服务器没有应答</source>
        <translation>The server did not answer</translation>
    </message>
    <message>
        <source>服务器的应答无法识别</source>
        <translation>The server&apos;s answer was not understood</translation>
    </message>
    <message>
        <source>服务器拒绝：%1</source>
        <translation>The server refused: %1</translation>
    </message>
    <message>
        <source>号码不能为空</source>
        <translation>The number cannot be empty</translation>
    </message>
    <message>
        <source>号码只能包含数字、+、*、#，最多17位</source>
        <translation>A number holds only digits, +, * and #, at most 17 of them</translation>
    </message>
    <message>
        <source>视频</source>
        <translation>Video</translation>
    </message>
    <message>
        <source>分辨率</source>
        <translation>Resolution</translation>
    </message>
    <message>
        <source>摄像头</source>
        <translation>Camera</translation>
    </message>
    <message>
        <source>摄像头角度</source>
        <translation>Camera angle</translation>
    </message>
    <message>
        <source>%1°</source>
        <translation>%1°</translation>
    </message>
    <message>
        <source>呼叫转移</source>
        <translation>Call forwarding</translation>
    </message>
    <message>
        <source>启用呼叫转移</source>
        <translation>Forward calls</translation>
    </message>
    <message>
        <source>正在与服务器通信</source>
        <translation>Talking to the server</translation>
    </message>
    <message>
        <source>已启用</source>
        <translation>On</translation>
    </message>
    <message>
        <source>未启用</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>转移到的号码</source>
        <translation>Forward to number</translation>
    </message>
    <message>
        <source>开</source>
        <translation>On</translation>
    </message>
    <message>
        <source>关</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>自动接听</source>
        <translation>Auto-answer</translation>
    </message>
    <message>
        <source>自动接听号码</source>
        <translation>Auto-answer number</translation>
    </message>
    <message>
        <source>自动接听 %1</source>
        <translation>Auto-answer %1</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>添加自动接听号码</source>
        <translation>Add an auto-answer number</translation>
    </message>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>呼叫转移服务器（%1）没有应答</source>
        <translation>The call forwarding server (%1) did not answer</translation>
    </message>
    <message>
        <source>呼叫转移服务器（%1）未能处理请求：%2</source>
        <translation>The call forwarding server (%1) could not handle the request: %2</translation>
    </message>
</context>
<context>
    <name>CallVideo</name>
    <message>
        <source>对方视频</source>
        <translation>Peer&apos;s video</translation>
    </message>
    <message>
        <source>本地视频</source>
        <translation>Own video</translation>
    </message>
    <message>
        <source>切换摄像头</source>
        <translation>Switch camera</translation>
    </message>
    <message>
        <source>摄像头</source>
        <translation>Camera</translation>
    </message>
    <message>
        <source>共享的窗口</source>
        <translation>Window to share</translation>
    </message>
    <message>
        <source>共享区域</source>
        <translation>Share an area</translation>
    </message>
    <message>
        <source>共享窗口</source>
        <translation>Share a window</translation>
    </message>
    <message>
        <source>正在使用前置摄像头：%1</source>
        <translation>Front camera in use: %1</translation>
    </message>
    <message>
        <source>正在使用摄像头：%1</source>
        <translation>Camera in use: %1</translation>
    </message>
</context>
<context>
    <name>CallView</name>
    <message>
        <source>正在呼叫</source>
        <translation>Calling</translation>
    </message>
    <message>
        <source>来电</source>
        <translation>Incoming call</translation>
    </message>
    <message>
        <source>正在振铃</source>
        <translation>Ringing</translation>
    </message>
    <message>
        <source>正在接通</source>
        <translation>Connecting</translation>
    </message>
    <message>
        <source>通话中</source>
        <translation>In call</translation>
    </message>
    <message>
        <source>已挂断</source>
        <translation>Ended</translation>
    </message>
    <message>
        <source>空闲</source>
        <translation>Idle</translation>
    </message>
    <message>
        <source>已保持</source>
        <translation>on hold</translation>
    </message>
    <message>
        <source>视频</source>
        <translation>video</translation>
    </message>
    <message>
        <source>，</source>
        <translation>, </translation>
    </message>
    <message>
        <source>通话时长 %1</source>
        <translation>Call duration %1</translation>
    </message>
    <message>
        <source>会议：%1  邀请人：%2</source>
        <translation>Meeting: %1  Invited by: %2</translation>
    </message>
    <message>
        <source>接听</source>
        <translation>Answer</translation>
    </message>
    <message>
        <source>拒接</source>
        <translation>Decline</translation>
    </message>
    <message>
        <source>挂断</source>
        <translation>Hang up</translation>
    </message>
    <message>
        <source>恢复</source>
        <translation>Resume</translation>
    </message>
    <message>
        <source>保持</source>
        <translation>Hold</translation>
    </message>
    <message>
        <source>取消静音</source>
        <translation>Unmute</translation>
    </message>
    <message>
        <source>静音</source>
        <translation>Mute</translation>
    </message>
    <message>
        <source>扬声器：开</source>
        <translation>Speaker: on</translation>
    </message>
    <message>
        <source>扬声器：关</source>
        <translation>Speaker: off</translation>
    </message>
    <message>
        <source>转接</source>
        <translation>Transfer</translation>
    </message>
    <message>
        <source>转移</source>
        <translation>Redirect</translation>
    </message>
    <message>
        <source>按键</source>
        <translation>Keypad digits</translation>
    </message>
    <message>
        <source>转移到</source>
        <translation>Redirect to</translation>
    </message>
    <message>
        <source>转接到</source>
        <translation>Transfer to</translation>
    </message>
    <message>
        <source>输入号码</source>
        <translation>Enter a number</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>听筒音量</source>
        <translation>Listening volume</translation>
    </message>
    <message>
        <source>话筒音量</source>
        <translation>Microphone volume</translation>
    </message>
    <message>
        <source>开启视频</source>
        <translation>Start video</translation>
    </message>
    <message>
        <source>关闭视频</source>
        <translation>Stop video</translation>
    </message>
    <message>
        <source>会议：%1</source>
        <translation>Meeting: %1</translation>
    </message>
</context>
<context>
    <name>ChannelConsole</name>
    <message>
        <source>频道管理</source>
        <translation>Channel console</translation>
    </message>
    <message>
        <source>内容不能包含逗号</source>
        <translation>The values cannot contain a comma</translation>
    </message>
    <message>
        <source>尚未连接频道服务器</source>
        <translation>Not connected to the channel server yet</translation>
    </message>
    <message>
        <source>请选择第二个成员</source>
        <translation>Pick the second member</translation>
    </message>
    <message>
        <source>频道服务器拒绝了请求：%1</source>
        <translation>The channel server refused the request: %1</translation>
    </message>
    <message>
        <source>没有取得频道服务器的令牌</source>
        <translation>No token from the channel server</translation>
    </message>
    <message>
        <source>已完成</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>%1（%2） %3 %4</source>
        <translation>%1 (%2) %3 %4</translation>
    </message>
    <message>
        <source>，已静音</source>
        <translation>, muted</translation>
    </message>
    <message>
        <source>呼叫</source>
        <translation>Call</translation>
    </message>
    <message>
        <source>挂断</source>
        <translation>Hang up</translation>
    </message>
    <message>
        <source>取消静音</source>
        <translation>Unmute</translation>
    </message>
    <message>
        <source>静音</source>
        <translation>Mute</translation>
    </message>
    <message>
        <source>设为成员</source>
        <translation>Make member</translation>
    </message>
    <message>
        <source>设为管理员</source>
        <translation>Make manager</translation>
    </message>
    <message>
        <source>私语</source>
        <translation>Whisper</translation>
    </message>
    <message>
        <source>移出</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>添加成员号码</source>
        <translation>Number of the member to add</translation>
    </message>
    <message>
        <source>添加成员</source>
        <translation>Add a member</translation>
    </message>
    <message>
        <source>结束私语</source>
        <translation>End the whisper</translation>
    </message>
    <message>
        <source>刷新</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>频道服务器（%1）没有应答，请检查网络和服务器地址。</source>
        <translation>The channel server (%1) does not answer. Check the network and the server address.</translation>
    </message>
    <message>
        <source>频道服务器（%1）未能处理请求：%2</source>
        <translation>The channel server (%1) could not handle the request: %2</translation>
    </message>
    <message>
        <source>频道服务器（%1）的应答无法识别。</source>
        <translation>The answer of the channel server (%1) cannot be read.</translation>
    </message>
</context>
<context>
    <name>ChatInput</name>
    <message>
        <source>定时发送的时间须是将来的整分钟（yyyy-MM-dd hh:mm:00）。</source>
        <translation>A timed send needs a whole minute in the future (yyyy-MM-dd hh:mm:00).</translation>
    </message>
    <message>
        <source>消息未发送：你不是该群的成员。</source>
        <translation>Not sent: you are not a member of this group.</translation>
    </message>
    <message>
        <source>你已不在该群中，无法发送消息。</source>
        <translation>You are no longer in this group and cannot send messages.</translation>
    </message>
    <message>
        <source>表情</source>
        <translation>Emoticons</translation>
    </message>
    <message>
        <source>图片</source>
        <translation>Picture</translation>
    </message>
    <message>
        <source>文件</source>
        <translation>File</translation>
    </message>
    <message>
        <source>截图</source>
        <translation>Screenshot</translation>
    </message>
    <message>
        <source>定时发送</source>
        <translation>Send later</translation>
    </message>
    <message>
        <source>输入消息</source>
        <translation>Type a message</translation>
    </message>
    <message>
        <source>消息</source>
        <translation>Message</translation>
    </message>
    <message>
        <source>发送</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>所有人</source>
        <translation>Everybody</translation>
    </message>
    <message>
        <source>发送时间</source>
        <translation>Send time</translation>
    </message>
    <message>
        <source>语音</source>
        <translation>Voice</translation>
    </message>
    <message>
        <source>正在录音 %1 秒</source>
        <translation>Recording, %1 s</translation>
    </message>
    <message>
        <source>正在保存录音…</source>
        <translation>Saving the recording…</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>语音未发送：你不是该群的成员。</source>
        <translation>Voice message not sent: you are not a member of this room.</translation>
    </message>
    <message>
        <source>消息未发送：该群聊已解散。</source>
        <translation>Message not sent: this group chat was dissolved.</translation>
    </message>
    <message>
        <source>该群聊已解散，无法再发送消息。</source>
        <translation>This group chat was dissolved; no more messages can be sent to it.</translation>
    </message>
</context>
<context>
    <name>ChatRow</name>
    <message>
        <source>发送失败</source>
        <translation>Not sent</translation>
    </message>
    <message>
        <source>正在发送 %1%</source>
        <translation>Sending %1%</translation>
    </message>
    <message>
        <source>已发送</source>
        <translation>Sent</translation>
    </message>
    <message>
        <source>正在接收 %1%</source>
        <translation>Receiving %1%</translation>
    </message>
    <message>
        <source>正在接收</source>
        <translation>Receiving</translation>
    </message>
    <message>
        <source>已保存到 %1</source>
        <translation>Saved to %1</translation>
    </message>
    <message>
        <source>正在接收图片</source>
        <translation>Receiving the picture</translation>
    </message>
    <message>
        <source>另存为</source>
        <translation>Save as</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>播放语音</source>
        <translation>Play voice message</translation>
    </message>
    <message>
        <source>无法播放：%1</source>
        <translation>Cannot play: %1</translation>
    </message>
    <message>
        <source>正在接收语音</source>
        <translation>Receiving the voice message</translation>
    </message>
    <message>
        <source>%1 至 %2</source>
        <translation>%1 to %2</translation>
    </message>
    <message>
        <source>保存到我的日程</source>
        <translation>Save to my calendar</translation>
    </message>
    <message>
        <source>已保存到我的日程</source>
        <translation>Saved to my calendar</translation>
    </message>
    <message>
        <source>发起人</source>
        <translation>Organiser</translation>
    </message>
    <message>
        <source>会议号</source>
        <translation>Meeting number</translation>
    </message>
    <message>
        <source>密码</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>无法显示此消息</source>
        <translation>Cannot show this message</translation>
    </message>
    <message>
        <source>此类消息无法在这里显示</source>
        <translation>This kind of message cannot be shown here</translation>
    </message>
    <message>
        <source>发送中…</source>
        <translation>Sending…</translation>
    </message>
    <message>
        <source>还没有人读过</source>
        <translation>Nobody has read it yet</translation>
    </message>
    <message>
        <source>%1人已读</source>
        <translation>Read by %1</translation>
    </message>
    <message>
        <source>加入会议</source>
        <translation>Join a meeting</translation>
    </message>
    <message>
        <source>远程桌面：对方控制我的桌面</source>
        <translation>Remote desktop: the peer controls my desktop</translation>
    </message>
    <message>
        <source>远程桌面：我控制对方的桌面</source>
        <translation>Remote desktop: I control the peer&apos;s desktop</translation>
    </message>
    <message>
        <source>同意</source>
        <translation>Agree</translation>
    </message>
    <message>
        <source>拒绝</source>
        <translation>Refuse</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>远程控制已结束</source>
        <translation>Remote control ended</translation>
    </message>
</context>
<context>
    <name>ChatRowActions</name>
    <message>
        <source>复制</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>标为已读</source>
        <translation>Mark as read</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
</context>
<context>
    <name>ChatSearch</name>
    <message>
        <source>搜索会话和消息</source>
        <translation>Search conversations and messages</translation>
    </message>
    <message>
        <source>搜索</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>仅当前会话</source>
        <translation>This chat only</translation>
    </message>
    <message>
        <source>聊天记录</source>
        <translation>Messages</translation>
    </message>
    <message>
        <source>图片</source>
        <translation>Pictures</translation>
    </message>
    <message>
        <source>文件</source>
        <translation>Files</translation>
    </message>
    <message>
        <source>返回会话列表</source>
        <translation>Back to chats</translation>
    </message>
    <message>
        <source>联系人</source>
        <translation>Contacts</translation>
    </message>
    <message>
        <source>群聊</source>
        <translation>Rooms</translation>
    </message>
    <message>
        <source>群成员</source>
        <translation>Room members</translation>
    </message>
    <message>
        <source>%1（%2）</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>消息</source>
        <translation>Messages</translation>
    </message>
    <message>
        <source>没有找到</source>
        <translation>Nothing found</translation>
    </message>
</context>
<context>
    <name>ChatSettings</name>
    <message>
        <source>设置未保存：这个会话还没有消息。</source>
        <translation>Not saved: this conversation has no messages yet.</translation>
    </message>
    <message>
        <source>置顶会话</source>
        <translation>Pin conversation</translation>
    </message>
    <message>
        <source>消息免打扰</source>
        <translation>Do not disturb</translation>
    </message>
    <message>
        <source>显示群成员名称</source>
        <translation>Show member names</translation>
    </message>
    <message>
        <source>加入企业通讯录</source>
        <translation>Add to the company book</translation>
    </message>
    <message>
        <source>删除会话</source>
        <translation>Delete conversation</translation>
    </message>
    <message>
        <source>未能加入企业通讯录。</source>
        <translation>Could not add to the company book.</translation>
    </message>
    <message>
        <source>“%1”已加入企业通讯录。</source>
        <translation>&quot;%1&quot; was added to the company book.</translation>
    </message>
</context>
<context>
    <name>CompanyContactManager</name>
    <message>
        <source>无联系人</source>
        <translation>No contacts</translation>
    </message>
</context>
<context>
    <name>ContactTab</name>
    <message>
        <source>公司通讯录</source>
        <translation>Company directory</translation>
    </message>
    <message>
        <source>刷新</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>%1/%2 在线</source>
        <translation>%1/%2 online</translation>
    </message>
    <message>
        <source>联系人</source>
        <translation>Contacts</translation>
    </message>
    <message>
        <source>组织架构</source>
        <translation>Organisation</translation>
    </message>
    <message>
        <source>好友</source>
        <translation>Friends</translation>
    </message>
    <message>
        <source>群组</source>
        <translation>Groups</translation>
    </message>
    <message>
        <source>日程</source>
        <translation>Calendar</translation>
    </message>
</context>
<context>
    <name>ContactsPage</name>
    <message>
        <source>号码中不能含有“;”。</source>
        <translation>A number cannot contain &quot;;&quot;.</translation>
    </message>
    <message>
        <source>请至少输入一个号码。</source>
        <translation>Enter at least one number.</translation>
    </message>
    <message>
        <source>号码或者电话号码重复!</source>
        <translation>The number or phone number is already in use!</translation>
    </message>
    <message>
        <source>联系人添加成功</source>
        <translation>Contact added</translation>
    </message>
    <message>
        <source>联系人已修改</source>
        <translation>Contact changed</translation>
    </message>
    <message>
        <source>联系人修改失败</source>
        <translation>The contact could not be changed</translation>
    </message>
    <message>
        <source>联系人已删除</source>
        <translation>Contact deleted</translation>
    </message>
    <message>
        <source>联系人删除失败</source>
        <translation>The contact could not be deleted</translation>
    </message>
    <message>
        <source>已复制 %1</source>
        <translation>Copied %1</translation>
    </message>
    <message>
        <source>全部</source>
        <translation>All</translation>
    </message>
    <message>
        <source>本地</source>
        <translation>Local</translation>
    </message>
    <message>
        <source>常用</source>
        <translation>Frequent</translation>
    </message>
    <message>
        <source>搜索联系人</source>
        <translation>Search contacts</translation>
    </message>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>呼叫</source>
        <translation>Call</translation>
    </message>
    <message>
        <source>消息</source>
        <translation>Message</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>同一号码的联系人：</source>
        <translation>Contacts with this number:</translation>
    </message>
    <message>
        <source>移出常用联系人</source>
        <translation>Remove from frequent contacts</translation>
    </message>
    <message>
        <source>设为常用联系人</source>
        <translation>Add to frequent contacts</translation>
    </message>
    <message>
        <source>编辑</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>删除联系人</source>
        <translation>Delete contact</translation>
    </message>
    <message>
        <source>删除 %1？</source>
        <translation>Delete %1?</translation>
    </message>
    <message>
        <source>编辑联系人</source>
        <translation>Edit contact</translation>
    </message>
    <message>
        <source>添加联系人</source>
        <translation>Add contact</translation>
    </message>
    <message>
        <source>姓名</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>号码 %1</source>
        <translation>Number %1</translation>
    </message>
    <message>
        <source>SIP 号码</source>
        <translation>SIP number</translation>
    </message>
    <message>
        <source>正在向服务器查询号码…</source>
        <translation>Looking the numbers up on the server…</translation>
    </message>
</context>
<context>
    <name>CrashReport</name>
    <message>
        <source>上次运行的日志没有找到。</source>
        <translation>The log of the last run was not found.</translation>
    </message>
    <message>
        <source>正在发送错误报告…</source>
        <translation>Sending the error report…</translation>
    </message>
    <message>
        <source>发送错误报告</source>
        <translation>Send error report</translation>
    </message>
    <message>
        <source>错误报告已发送，谢谢！</source>
        <translation>The error report was sent. Thank you!</translation>
    </message>
    <message>
        <source>程序上次没有正常退出</source>
        <translation>The program did not end properly last time</translation>
    </message>
    <message>
        <source>是否把上次运行的日志（log.txt）发送给服务商，帮助查找问题？日志里有本机的操作记录；不会发送任何其他文件。</source>
        <translation>Send the log of the last run (log.txt) to your provider to help find the problem? The log records what was done on this computer; no other file is sent.</translation>
    </message>
    <message>
        <source>发送</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>不发送</source>
        <translation>Don&apos;t send</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>DateTimeChooser</name>
    <message>
        <source>%1：日期</source>
        <translation>%1: date</translation>
    </message>
    <message>
        <source>%1：时</source>
        <translation>%1: hour</translation>
    </message>
    <message>
        <source>%1：分</source>
        <translation>%1: minute</translation>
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
    <name>DeviceWords</name>
    <message>
        <source>静态图片（不使用摄像头）</source>
        <translation>Still picture (no camera)</translation>
    </message>
    <message>
        <source>默认：%1</source>
        <translation>Default: %1</translation>
    </message>
    <message>
        <source>没有摄像头</source>
        <translation>No camera</translation>
    </message>
</context>
<context>
    <name>DialMatches</name>
    <message>
        <source>未知号码</source>
        <translation>Unknown number</translation>
    </message>
</context>
<context>
    <name>DialTab</name>
    <message>
        <source>输入号码</source>
        <translation>Enter a number</translation>
    </message>
    <message>
        <source>号码</source>
        <translation>Number</translation>
    </message>
    <message>
        <source>呼叫</source>
        <translation>Call</translation>
    </message>
    <message>
        <source>没有通话</source>
        <translation>No calls</translation>
    </message>
    <message>
        <source>接听第二路通话时合并为会议</source>
        <translation>Merge a second answered call into a conference</translation>
    </message>
    <message>
        <source>视频呼叫</source>
        <translation>Video call</translation>
    </message>
</context>
<context>
    <name>DirectoryPage</name>
    <message>
        <source>号码中含有“,”，无法查询通讯录。</source>
        <translation>The number contains &quot;,&quot;; the directory cannot be asked.</translation>
    </message>
    <message>
        <source>无法连接通讯录服务器，请检查网络。</source>
        <translation>The directory server cannot be reached; check the network.</translation>
    </message>
    <message>
        <source>通讯录服务器返回错误（HTTP %1）。</source>
        <translation>The directory server answered with an error (HTTP %1).</translation>
    </message>
    <message>
        <source>通讯录服务器的应答无法识别。</source>
        <translation>The directory server&apos;s answer cannot be read.</translation>
    </message>
    <message>
        <source>在线</source>
        <translation>online</translation>
    </message>
    <message>
        <source>离线</source>
        <translation>offline</translation>
    </message>
    <message>
        <source>返回顶层</source>
        <translation>Back to the top</translation>
    </message>
    <message>
        <source>呼叫</source>
        <translation>Call</translation>
    </message>
    <message>
        <source>消息</source>
        <translation>Message</translation>
    </message>
</context>
<context>
    <name>FeedbackBox</name>
    <message>
        <source>意见反馈</source>
        <translation>Feedback</translation>
    </message>
    <message>
        <source>意见反馈：请填写反馈内容。</source>
        <translation>Feedback: write what you want to tell us.</translation>
    </message>
    <message>
        <source>正在发送…</source>
        <translation>Sending…</translation>
    </message>
    <message>
        <source>反馈已发送，谢谢！</source>
        <translation>The feedback was sent. Thank you!</translation>
    </message>
    <message>
        <source>本次运行的日志没有找到，反馈没有附带日志。</source>
        <translation>This run&apos;s log was not found; the feedback went without it.</translation>
    </message>
    <message>
        <source>请描述遇到的问题或建议</source>
        <translation>Describe the problem or your suggestion</translation>
    </message>
    <message>
        <source>反馈内容</source>
        <translation>Feedback text</translation>
    </message>
    <message>
        <source>移除</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>发送时附带本次运行的日志（log.txt），逗号将换成全角逗号。</source>
        <translation>This run&apos;s log (log.txt) goes with it; commas become full-width commas.</translation>
    </message>
    <message>
        <source>添加图片</source>
        <translation>Add picture</translation>
    </message>
    <message>
        <source>发送反馈</source>
        <translation>Send feedback</translation>
    </message>
    <message>
        <source>正在发送… %1%</source>
        <translation>Sending… %1%</translation>
    </message>
</context>
<context>
    <name>FileLevelDialog</name>
    <message>
        <source>发送文件</source>
        <translation>Send file</translation>
    </message>
    <message>
        <source>密级: 绝密</source>
        <translation>Classification: top secret</translation>
    </message>
    <message>
        <source>密级: 机密</source>
        <translation>Classification: secret</translation>
    </message>
    <message>
        <source>密级: 秘密</source>
        <translation>Classification: confidential</translation>
    </message>
    <message>
        <source>密级: 内部</source>
        <translation>Classification: internal</translation>
    </message>
    <message>
        <source>密级: 公开</source>
        <translation>Classification: public</translation>
    </message>
    <message>
        <source>你的文件未加密，请重新选择文件。</source>
        <translation>Your file carries no security label; please choose another file.</translation>
    </message>
    <message>
        <source>发送失败，你的密级不支持发送高密级文件。</source>
        <translation>Not sent: your clearance does not allow sending files of a higher classification.</translation>
    </message>
    <message>
        <source>重新选择</source>
        <translation>Choose again</translation>
    </message>
    <message>
        <source>发送</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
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
    <name>FormRequest</name>
    <message>
        <source>%1：填写的内容不能包含逗号（,），请修改后重试。</source>
        <translation>%1: the fields cannot contain a comma (,). Change them and try again.</translation>
    </message>
    <message>
        <source>%1：表单内容有误，没有发送。</source>
        <translation>%1: the form is not valid and was not sent.</translation>
    </message>
    <message>
        <source>%1：应用服务器没有应答，请检查网络和服务器地址。</source>
        <translation>%1: the application server does not answer. Check the network and the server address.</translation>
    </message>
    <message>
        <source>%1：应用服务器返回错误（HTTP %2），请检查服务器地址。</source>
        <translation>%1: the application server answered with an error (HTTP %2). Check the server address.</translation>
    </message>
    <message>
        <source>%1：应用服务器的应答无法识别，请检查服务器地址。</source>
        <translation>%1: the application server&apos;s answer cannot be read. Check the server address.</translation>
    </message>
    <message>
        <source>%1失败：%2</source>
        <translation>%1 failed: %2</translation>
    </message>
    <message>
        <source>%1失败，请稍后重试。</source>
        <translation>%1 failed. Try again later.</translation>
    </message>
</context>
<context>
    <name>FriendsPage</name>
    <message>
        <source>在线</source>
        <translation>online</translation>
    </message>
    <message>
        <source>离线</source>
        <translation>offline</translation>
    </message>
    <message>
        <source>未连接</source>
        <translation>not connected</translation>
    </message>
    <message>
        <source>已连接</source>
        <translation>connected</translation>
    </message>
    <message>
        <source>连接中</source>
        <translation>connecting</translation>
    </message>
    <message>
        <source>已断开</source>
        <translation>disconnected</translation>
    </message>
    <message>
        <source>出错</source>
        <translation>error</translation>
    </message>
    <message>
        <source>即时消息服务拒绝了请求或没有应答（消息连接：%1）</source>
        <translation>The IM service refused the request or did not answer (messaging link: %1)</translation>
    </message>
    <message>
        <source>好友账号至少需要%1个字符。</source>
        <translation>A friend&apos;s account needs at least %1 characters.</translation>
    </message>
    <message>
        <source>好友申请已发送</source>
        <translation>Friend request sent</translation>
    </message>
    <message>
        <source>已添加好友</source>
        <translation>Friend added</translation>
    </message>
    <message>
        <source>已拒绝好友申请</source>
        <translation>Friend request declined</translation>
    </message>
    <message>
        <source>好友已删除</source>
        <translation>Friend deleted</translation>
    </message>
    <message>
        <source>备注已提交</source>
        <translation>Remark sent</translation>
    </message>
    <message>
        <source>备注无法提交</source>
        <translation>The remark could not be sent</translation>
    </message>
    <message>
        <source>好友账号</source>
        <translation>Friend&apos;s account</translation>
    </message>
    <message>
        <source>验证信息</source>
        <translation>Request message</translation>
    </message>
    <message>
        <source>已是好友</source>
        <translation>Already a friend</translation>
    </message>
    <message>
        <source>请处理对方的申请</source>
        <translation>Answer their request</translation>
    </message>
    <message>
        <source>添加好友</source>
        <translation>Add friend</translation>
    </message>
    <message>
        <source>刷新</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>好友</source>
        <translation>Friends</translation>
    </message>
    <message>
        <source>新的好友（%1）</source>
        <translation>New friends (%1)</translation>
    </message>
    <message>
        <source>新的好友</source>
        <translation>New friends</translation>
    </message>
    <message>
        <source>搜索好友</source>
        <translation>Search friends</translation>
    </message>
    <message>
        <source>备注</source>
        <translation>Remark</translation>
    </message>
    <message>
        <source>设置备注</source>
        <translation>Set remark</translation>
    </message>
    <message>
        <source>呼叫</source>
        <translation>Call</translation>
    </message>
    <message>
        <source>消息</source>
        <translation>Message</translation>
    </message>
    <message>
        <source>删除好友</source>
        <translation>Delete friend</translation>
    </message>
    <message>
        <source>已发送，等待验证</source>
        <translation>Sent, awaiting an answer</translation>
    </message>
    <message>
        <source>未读</source>
        <translation>unread</translation>
    </message>
    <message>
        <source>待处理</source>
        <translation>to answer</translation>
    </message>
    <message>
        <source>接受</source>
        <translation>Accept</translation>
    </message>
    <message>
        <source>拒绝</source>
        <translation>Decline</translation>
    </message>
    <message>
        <source>撤回</source>
        <translation>Withdraw</translation>
    </message>
    <message>
        <source>正在等待即时消息服务的应答…</source>
        <translation>Waiting for the IM service&apos;s answer…</translation>
    </message>
</context>
<context>
    <name>GroupListModel</name>
    <message>
        <source>正在刷新....</source>
        <translation>Refreshing....</translation>
    </message>
    <message>
        <source>无联系人....</source>
        <translation>No contacts....</translation>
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
    <name>HomeWebView</name>
    <message>
        <source>无法打开主页 %1：%2。</source>
        <translation>The home page %1 cannot be opened: %2.</translation>
    </message>
    <message>
        <source>重试</source>
        <translation>Try again</translation>
    </message>
</context>
<context>
    <name>HttpWords</name>
    <message>
        <source>请求有误</source>
        <translation>Bad request</translation>
    </message>
    <message>
        <source>需要登录</source>
        <translation>Sign-in needed</translation>
    </message>
    <message>
        <source>没有权限</source>
        <translation>Not allowed</translation>
    </message>
    <message>
        <source>地址不存在</source>
        <translation>No such address</translation>
    </message>
    <message>
        <source>请求超时</source>
        <translation>Request timed out</translation>
    </message>
    <message>
        <source>请求过于频繁</source>
        <translation>Too many requests</translation>
    </message>
    <message>
        <source>服务器内部错误</source>
        <translation>Internal server error</translation>
    </message>
    <message>
        <source>服务器不支持该请求</source>
        <translation>The server does not support the request</translation>
    </message>
    <message>
        <source>网关错误</source>
        <translation>Bad gateway</translation>
    </message>
    <message>
        <source>服务暂时不可用</source>
        <translation>Service unavailable</translation>
    </message>
    <message>
        <source>网关超时</source>
        <translation>Gateway timed out</translation>
    </message>
    <message>
        <source>服务器出错</source>
        <translation>Server error</translation>
    </message>
    <message>
        <source>请求被拒绝</source>
        <translation>Request refused</translation>
    </message>
    <message>
        <source>意外的应答</source>
        <translation>Unexpected answer</translation>
    </message>
    <message>
        <source>%1（HTTP %2）</source>
        <translation>%1 (HTTP %2)</translation>
    </message>
    <message>
        <source>不允许访问该端口</source>
        <translation>that port may not be used</translation>
    </message>
    <message>
        <source>服务器拒绝连接</source>
        <translation>the server refused the connection</translation>
    </message>
    <message>
        <source>找不到服务器</source>
        <translation>the server was not found</translation>
    </message>
    <message>
        <source>没有网络连接</source>
        <translation>no network connection</translation>
    </message>
    <message>
        <source>连接超时</source>
        <translation>the connection timed out</translation>
    </message>
    <message>
        <source>连接被中断</source>
        <translation>the connection was broken off</translation>
    </message>
    <message>
        <source>无法到达服务器</source>
        <translation>the server cannot be reached</translation>
    </message>
    <message>
        <source>服务器的证书不可信</source>
        <translation>the server&apos;s certificate is not trusted</translation>
    </message>
    <message>
        <source>网页无法加载（错误 %1）</source>
        <translation>the page could not load (error %1)</translation>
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
    <message>
        <source>这张图片不能使用：%1</source>
        <translation>This picture cannot be used: %1</translation>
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
    <message>
        <source>群聊已解散</source>
        <translation>The group chat was dissolved</translation>
    </message>
</context>
<context>
    <name>KorvanePhoneSDK</name>
    <message>
        <source>系统默认</source>
        <translation>System default</translation>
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
    <name>LibrarySettings</name>
    <message>
        <source>SIP库设置</source>
        <translation>SIP library settings</translation>
    </message>
    <message>
        <source>已保存：%1 = %2</source>
        <translation>Saved: %1 = %2</translation>
    </message>
    <message>
        <source>%1 没有改变：库不接受该值，仍为 %2。</source>
        <translation>%1 did not change: the library does not take that value; it stays %2.</translation>
    </message>
    <message>
        <source>SIP库设置已恢复默认值。</source>
        <translation>The SIP library settings are back to their defaults.</translation>
    </message>
    <message>
        <source>本地数据已清除，程序将退出。</source>
        <translation>The local data was removed. The program will quit.</translation>
    </message>
    <message>
        <source>本地数据没有全部清除（见日志），程序将退出。</source>
        <translation>Not all local data could be removed (see the log). The program will quit.</translation>
    </message>
    <message>
        <source>恢复默认设置</source>
        <translation>Restore defaults</translation>
    </message>
    <message>
        <source>清除本地数据</source>
        <translation>Remove local data</translation>
    </message>
    <message>
        <source>是</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>否</source>
        <translation>No</translation>
    </message>
    <message>
        <source>删除本机保存的全部数据：服务器配置、SIP库设置，以及当前账号的消息、联系人、通话记录和文件？删除后程序将退出，无法恢复。</source>
        <translation>Remove all data kept on this computer: the server profiles, the SIP library settings, and this account&apos;s messages, contacts, call records and files? The program then quits; this cannot be undone.</translation>
    </message>
    <message>
        <source>接收音量倍数</source>
        <translation>Receive volume factor</translation>
    </message>
    <message>
        <source>发送音量倍数</source>
        <translation>Send volume factor</translation>
    </message>
    <message>
        <source>最多同时通话数</source>
        <translation>Most calls at once</translation>
    </message>
    <message>
        <source>NAT 地址改写方式</source>
        <translation>NAT address rewriting</translation>
    </message>
    <message>
        <source>注册有效期（秒）</source>
        <translation>Registration expiry (seconds)</translation>
    </message>
    <message>
        <source>关闭静音检测</source>
        <translation>Voice activity detection off</translation>
    </message>
    <message>
        <source>回声消除</source>
        <translation>Echo cancellation</translation>
    </message>
    <message>
        <source>用文件代替声卡</source>
        <translation>Files instead of the sound card</translation>
    </message>
    <message>
        <source>代替话筒播放的文件</source>
        <translation>File played instead of the microphone</translation>
    </message>
    <message>
        <source>代替扬声器录音的文件</source>
        <translation>File recorded instead of the speaker</translation>
    </message>
    <message>
        <source>无媒体数据时挂断（秒）</source>
        <translation>Hang up without media after (seconds)</translation>
    </message>
    <message>
        <source>按键音发送方式</source>
        <translation>Keypad tone sending</translation>
    </message>
    <message>
        <source>来电无人接听时挂断（秒）</source>
        <translation>Hang up an unanswered incoming call after (seconds)</translation>
    </message>
    <message>
        <source>通话最长时间（秒，0 为不限）</source>
        <translation>Longest call (seconds, 0: no limit)</translation>
    </message>
    <message>
        <source>绑定的本机地址</source>
        <translation>Local address to bind</translation>
    </message>
    <message>
        <source>SIP 端口（0 为自动）</source>
        <translation>SIP port (0: automatic)</translation>
    </message>
    <message>
        <source>保持连接</source>
        <translation>Keep the connection alive</translation>
    </message>
    <message>
        <source>无摄像头时显示的图片</source>
        <translation>Picture shown without a camera</translation>
    </message>
    <message>
        <source>摄像头</source>
        <translation>Camera</translation>
    </message>
    <message>
        <source>显示本地画面</source>
        <translation>Show own video</translation>
    </message>
    <message>
        <source>日志级别</source>
        <translation>Log level</translation>
    </message>
    <message>
        <source>把SIP库的全部设置改回默认值？您修改过的值将丢失。</source>
        <translation>Set all SIP library settings back to their defaults? The values you changed will be lost.</translation>
    </message>
</context>
<context>
    <name>MainView</name>
    <message>
        <source>首页</source>
        <translation>Home</translation>
    </message>
    <message>
        <source>通话 (%1)</source>
        <translation>Calls (%1)</translation>
    </message>
    <message>
        <source>通话</source>
        <translation>Calls</translation>
    </message>
    <message>
        <source>消息 (%1)</source>
        <translation>Messages (%1)</translation>
    </message>
    <message>
        <source>消息</source>
        <translation>Messages</translation>
    </message>
    <message>
        <source>联系人</source>
        <translation>Contacts</translation>
    </message>
    <message>
        <source>会议</source>
        <translation>Meetings</translation>
    </message>
    <message>
        <source>对讲</source>
        <translation>Push-to-talk</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>欢迎，%1</source>
        <translation>Welcome, %1</translation>
    </message>
    <message>
        <source>白板</source>
        <translation>Whiteboard</translation>
    </message>
    <message>
        <source>邮件</source>
        <translation>Mail</translation>
    </message>
    <message>
        <source>文档</source>
        <translation>Documents</translation>
    </message>
    <message>
        <source>考勤</source>
        <translation>Attendance</translation>
    </message>
</context>
<context>
    <name>MeetingChat</name>
    <message>
        <source>会议聊天：%1</source>
        <translation>Meeting chat: %1</translation>
    </message>
    <message>
        <source>发送语音（%1 秒）</source>
        <translation>Send voice (%1 s)</translation>
    </message>
    <message>
        <source>录音</source>
        <translation>Record voice</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>文件太大或是空的，无法发送。</source>
        <translation>The file is too large or empty and cannot be sent.</translation>
    </message>
</context>
<context>
    <name>MeetingConfirm</name>
    <message>
        <source>请确认</source>
        <translation>Please confirm</translation>
    </message>
    <message>
        <source>是</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>否</source>
        <translation>No</translation>
    </message>
</context>
<context>
    <name>MeetingDetail</name>
    <message>
        <source>已复制会议信息</source>
        <translation>Meeting details copied</translation>
    </message>
    <message>
        <source>已分享会议</source>
        <translation>Meeting shared</translation>
    </message>
    <message>
        <source>分享会议失败</source>
        <translation>Sharing the meeting failed</translation>
    </message>
    <message>
        <source>会议名称</source>
        <translation>Meeting name</translation>
    </message>
    <message>
        <source>会议号</source>
        <translation>Meeting number</translation>
    </message>
    <message>
        <source>会议密码</source>
        <translation>Meeting password</translation>
    </message>
    <message>
        <source>无</source>
        <translation>None</translation>
    </message>
    <message>
        <source>会议时间</source>
        <translation>Meeting time</translation>
    </message>
    <message>
        <source>可见范围</source>
        <translation>Visible to</translation>
    </message>
    <message>
        <source>会议类型</source>
        <translation>Meeting type</translation>
    </message>
    <message>
        <source>音频会议</source>
        <translation>Audio meeting</translation>
    </message>
    <message>
        <source>视频会议</source>
        <translation>Video meeting</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>State</translation>
    </message>
    <message numerus="yes">
        <source>%1，在线 %2 / 成员 %n</source>
        <translation>
            <numerusform>%1, %2 online / %n member</numerusform>
            <numerusform>%1, %2 online / %n members</numerusform>
        </translation>
    </message>
    <message>
        <source>说明</source>
        <translation>Description</translation>
    </message>
    <message>
        <source>成员</source>
        <translation>Members</translation>
    </message>
    <message>
        <source>分享到（号码或群）</source>
        <translation>Share with (number or group)</translation>
    </message>
    <message>
        <source>分享到</source>
        <translation>Share with</translation>
    </message>
    <message>
        <source>群聊</source>
        <translation>Group chat</translation>
    </message>
    <message>
        <source>分享</source>
        <translation>Share</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>加入</source>
        <translation>Join</translation>
    </message>
    <message>
        <source>修改</source>
        <translation>Change</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>删除会议“%1”？</source>
        <translation>Delete the meeting &quot;%1&quot;?</translation>
    </message>
    <message>
        <source>正在删除会议…</source>
        <translation>Deleting the meeting…</translation>
    </message>
    <message>
        <source>删除会议失败：%1</source>
        <translation>Deleting the meeting failed: %1</translation>
    </message>
    <message>
        <source>修改会议失败：%1</source>
        <translation>Changing the meeting failed: %1</translation>
    </message>
    <message>
        <source>%1 %2 %3</source>
        <translation>%1 %2 %3</translation>
    </message>
</context>
<context>
    <name>MeetingForm</name>
    <message>
        <source>标清 (VGA)</source>
        <translation>Standard (VGA)</translation>
    </message>
    <message>
        <source>高清 (720P)</source>
        <translation>HD (720P)</translation>
    </message>
    <message>
        <source>全高清 (1080P)</source>
        <translation>Full HD (1080P)</translation>
    </message>
    <message>
        <source>公开</source>
        <translation>Public</translation>
    </message>
    <message>
        <source>成员可见</source>
        <translation>Members only</translation>
    </message>
    <message>
        <source>私密</source>
        <translation>Private</translation>
    </message>
    <message>
        <source>可呼入呼出</source>
        <translation>Calls in and out</translation>
    </message>
    <message>
        <source>仅呼入</source>
        <translation>Calls in only</translation>
    </message>
    <message>
        <source>仅呼出</source>
        <translation>Calls out only</translation>
    </message>
    <message>
        <source>修改会议</source>
        <translation>Change meeting</translation>
    </message>
    <message>
        <source>预约会议</source>
        <translation>Book a meeting</translation>
    </message>
    <message>
        <source>创建频道</source>
        <translation>Create a channel</translation>
    </message>
    <message>
        <source>创建会议</source>
        <translation>Create a meeting</translation>
    </message>
    <message>
        <source>请输入会议名称</source>
        <translation>Please enter a meeting name</translation>
    </message>
    <message>
        <source>正在创建“%1”，请稍候</source>
        <translation>Creating &quot;%1&quot;, please wait</translation>
    </message>
    <message>
        <source>正在创建…</source>
        <translation>Creating…</translation>
    </message>
    <message>
        <source>创建频道：%1失败</source>
        <translation>Creating the channel %1 failed</translation>
    </message>
    <message>
        <source>创建会议：%1失败</source>
        <translation>Creating the meeting %1 failed</translation>
    </message>
    <message>
        <source>频道名称</source>
        <translation>Channel name</translation>
    </message>
    <message>
        <source>会议名称</source>
        <translation>Meeting name</translation>
    </message>
    <message>
        <source>可见范围</source>
        <translation>Visible to</translation>
    </message>
    <message>
        <source>呼叫方向</source>
        <translation>Call direction</translation>
    </message>
    <message>
        <source>会议密码（可选）</source>
        <translation>Meeting password (optional)</translation>
    </message>
    <message>
        <source>会议密码</source>
        <translation>Meeting password</translation>
    </message>
    <message>
        <source>说明</source>
        <translation>Description</translation>
    </message>
    <message>
        <source>画面</source>
        <translation>Picture</translation>
    </message>
    <message>
        <source>音频会议</source>
        <translation>Audio meeting</translation>
    </message>
    <message>
        <source>开始时间</source>
        <translation>Start time</translation>
    </message>
    <message>
        <source>结束时间</source>
        <translation>End time</translation>
    </message>
    <message>
        <source>成员号码，用逗号分隔</source>
        <translation>Member numbers, separated by commas</translation>
    </message>
    <message>
        <source>成员</source>
        <translation>Members</translation>
    </message>
    <message>
        <source>录制会议</source>
        <translation>Record the meeting</translation>
    </message>
    <message>
        <source>创建后立即进入</source>
        <translation>Enter once created</translation>
    </message>
    <message>
        <source>进入时静音</source>
        <translation>Muted on entering</translation>
    </message>
    <message>
        <source>呼叫全部成员</source>
        <translation>Call all members</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>结束时间须晚于开始时间</source>
        <translation>The end must be later than the start</translation>
    </message>
    <message>
        <source>开始时间已过，请选择以后的时间</source>
        <translation>The start has passed; pick a later time</translation>
    </message>
</context>
<context>
    <name>MeetingHistory</name>
    <message>
        <source>近30天的会议，录像 %1 个</source>
        <translation>Meetings of the last 30 days, %1 recordings</translation>
    </message>
    <message>
        <source>刷新</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>清空历史</source>
        <translation>Clear the history</translation>
    </message>
    <message>
        <source>删除全部 %1 个历史会议？</source>
        <translation>Delete all %1 past meetings?</translation>
    </message>
    <message>
        <source>没有历史会议</source>
        <translation>No past meetings</translation>
    </message>
    <message>
        <source>录像 %1</source>
        <translation>%1 recordings</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>从历史中删除会议“%1”？</source>
        <translation>Delete the meeting &quot;%1&quot; from the history?</translation>
    </message>
    <message>
        <source>会议号：%1</source>
        <translation>Meeting number: %1</translation>
    </message>
    <message>
        <source>成员</source>
        <translation>Members</translation>
    </message>
    <message>
        <source>%1（%2） %3</source>
        <translation>%1 (%2) %3</translation>
    </message>
    <message>
        <source>录像</source>
        <translation>Recordings</translation>
    </message>
    <message>
        <source>参会人</source>
        <translation>Participants</translation>
    </message>
    <message>
        <source>删除这个录像（%1）？</source>
        <translation>Delete this recording (%1)?</translation>
    </message>
    <message>
        <source>%1（%2）</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>删除会议</source>
        <translation>Delete the meeting</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>MeetingInterface</name>
    <message>
        <source>网络错误</source>
        <translation>Network error</translation>
    </message>
    <message>
        <source>格式错误</source>
        <translation>Format error</translation>
    </message>
    <message>
        <source>未知会议</source>
        <translation>Unknown meeting</translation>
    </message>
    <message>
        <source>和正在进行中的会议id不一致</source>
        <translation>Not the id of the meeting in progress</translation>
    </message>
    <message>
        <source>会议服务器没有应答</source>
        <translation>The meeting server did not answer</translation>
    </message>
    <message>
        <source>会议服务器的应答无法识别</source>
        <translation>The meeting server&apos;s answer could not be read</translation>
    </message>
    <message>
        <source>会议服务器拒绝了请求</source>
        <translation>The meeting server refused the request</translation>
    </message>
</context>
<context>
    <name>MeetingJoinForm</name>
    <message>
        <source>加入会议</source>
        <translation>Join a meeting</translation>
    </message>
    <message>
        <source>正在加入…</source>
        <translation>Joining…</translation>
    </message>
    <message>
        <source>会议号</source>
        <translation>Meeting number</translation>
    </message>
    <message>
        <source>会议密码（必填）</source>
        <translation>Meeting password (required)</translation>
    </message>
    <message>
        <source>会议密码（可选）</source>
        <translation>Meeting password (optional)</translation>
    </message>
    <message>
        <source>会议密码</source>
        <translation>Meeting password</translation>
    </message>
    <message>
        <source>入会时静音</source>
        <translation>Muted on joining</translation>
    </message>
    <message>
        <source>加入</source>
        <translation>Join</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>加入会议失败：%1</source>
        <translation>Joining the meeting failed: %1</translation>
    </message>
</context>
<context>
    <name>MeetingRoomList</name>
    <message>
        <source>没有会议</source>
        <translation>No meetings</translation>
    </message>
    <message>
        <source>会议号：%1</source>
        <translation>Meeting number: %1</translation>
    </message>
    <message numerus="yes">
        <source>在线 %1 / 成员 %n</source>
        <translation>
            <numerusform>%1 online / %n member</numerusform>
            <numerusform>%1 online / %n members</numerusform>
        </translation>
    </message>
    <message>
        <source>加入</source>
        <translation>Join</translation>
    </message>
    <message>
        <source>预约：%1 至 %2</source>
        <translation>Booked: %1 to %2</translation>
    </message>
</context>
<context>
    <name>MeetingRoomView</name>
    <message>
        <source>已邀请 %1</source>
        <translation>Invited %1</translation>
    </message>
    <message>
        <source>已移交主持人</source>
        <translation>Host role handed over</translation>
    </message>
    <message>
        <source>移交主持人失败：%1</source>
        <translation>Handing over the host role failed: %1</translation>
    </message>
    <message>
        <source>已申请发言</source>
        <translation>Asked to speak</translation>
    </message>
    <message>
        <source>申请发言失败：%1</source>
        <translation>Asking to speak failed: %1</translation>
    </message>
    <message>
        <source>主持人已将您静音</source>
        <translation>The host muted you</translation>
    </message>
    <message numerus="yes">
        <source>成员 %n 人，在线 %1 人</source>
        <translation>
            <numerusform>%n member, %1 online</numerusform>
            <numerusform>%n members, %1 online</numerusform>
        </translation>
    </message>
    <message>
        <source>上一页</source>
        <translation>Previous page</translation>
    </message>
    <message>
        <source>第 %1 / %2 页</source>
        <translation>Page %1 of %2</translation>
    </message>
    <message>
        <source>下一页</source>
        <translation>Next page</translation>
    </message>
    <message>
        <source>，已静音</source>
        <translation>, muted</translation>
    </message>
    <message>
        <source>，正在发言</source>
        <translation>, speaking</translation>
    </message>
    <message>
        <source>呼叫</source>
        <translation>Call</translation>
    </message>
    <message>
        <source>挂断</source>
        <translation>Hang up</translation>
    </message>
    <message>
        <source>取消静音</source>
        <translation>Unmute</translation>
    </message>
    <message>
        <source>静音</source>
        <translation>Mute</translation>
    </message>
    <message>
        <source>设为主持人</source>
        <translation>Make host</translation>
    </message>
    <message>
        <source>移出</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>发言申请</source>
        <translation>Requests to speak</translation>
    </message>
    <message>
        <source>%1 申请发言</source>
        <translation>%1 asks to speak</translation>
    </message>
    <message>
        <source>同意</source>
        <translation>Accept</translation>
    </message>
    <message>
        <source>拒绝</source>
        <translation>Reject</translation>
    </message>
    <message>
        <source>添加成员号码</source>
        <translation>Number of the member to add</translation>
    </message>
    <message>
        <source>添加成员</source>
        <translation>Add a member</translation>
    </message>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>全部呼叫</source>
        <translation>Call all</translation>
    </message>
    <message>
        <source>全部挂断</source>
        <translation>Hang up all</translation>
    </message>
    <message>
        <source>全部静音</source>
        <translation>Mute all</translation>
    </message>
    <message>
        <source>全部取消静音</source>
        <translation>Unmute all</translation>
    </message>
    <message>
        <source>申请发言</source>
        <translation>Ask to speak</translation>
    </message>
    <message>
        <source>退出会议</source>
        <translation>Leave the meeting</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>挂断会议“%1”的全部成员？</source>
        <translation>Hang up all members of the meeting &quot;%1&quot;?</translation>
    </message>
    <message>
        <source>字幕发送失败：%1</source>
        <translation>Sending the subtitle failed: %1</translation>
    </message>
    <message>
        <source>无法识别的字幕</source>
        <translation>unreadable line</translation>
    </message>
    <message>
        <source>网络已断开</source>
        <translation>The network is down</translation>
    </message>
    <message>
        <source>网络变差了</source>
        <translation>The network got worse</translation>
    </message>
    <message>
        <source>字幕</source>
        <translation>Subtitles</translation>
    </message>
    <message>
        <source>发送字幕</source>
        <translation>Send a subtitle</translation>
    </message>
    <message>
        <source>刷新字幕</source>
        <translation>Refresh subtitles</translation>
    </message>
    <message>
        <source>会议聊天</source>
        <translation>Meeting chat</translation>
    </message>
    <message>
        <source>本会议没有聊天</source>
        <translation>This meeting has no chat</translation>
    </message>
    <message>
        <source>字幕读取失败：%1</source>
        <translation>Reading the subtitles failed: %1</translation>
    </message>
    <message>
        <source>移出成员失败：%1</source>
        <translation>Removing the member failed: %1</translation>
    </message>
    <message>
        <source>正在退出会议…</source>
        <translation>Leaving the meeting…</translation>
    </message>
    <message>
        <source>退出会议失败：%1</source>
        <translation>Leaving the meeting failed: %1</translation>
    </message>
    <message>
        <source>%1 %2 %3</source>
        <translation>%1 %2 %3</translation>
    </message>
</context>
<context>
    <name>MeetingTab</name>
    <message>
        <source>我的会议</source>
        <translation>My meetings</translation>
    </message>
    <message>
        <source>刷新</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>没有会议</source>
        <translation>No meetings</translation>
    </message>
    <message>
        <source>进行中</source>
        <translation>In progress</translation>
    </message>
    <message>
        <source>未开始</source>
        <translation>Not started</translation>
    </message>
    <message>
        <source>加入</source>
        <translation>Join</translation>
    </message>
    <message>
        <source>会议号入会</source>
        <translation>Join by number</translation>
    </message>
    <message>
        <source>创建会议</source>
        <translation>Create a meeting</translation>
    </message>
    <message>
        <source>预约会议</source>
        <translation>Book a meeting</translation>
    </message>
    <message>
        <source>全部</source>
        <translation>All</translation>
    </message>
    <message>
        <source>我创建的</source>
        <translation>Created by me</translation>
    </message>
    <message>
        <source>我加入的</source>
        <translation>Joined</translation>
    </message>
    <message>
        <source>可加入的</source>
        <translation>Can join</translation>
    </message>
    <message>
        <source>已进入会议</source>
        <translation>In the meeting</translation>
    </message>
    <message>
        <source>进入会议失败</source>
        <translation>Entering the meeting failed</translation>
    </message>
    <message>
        <source>当前会议</source>
        <translation>Current meeting</translation>
    </message>
    <message>
        <source>历史会议</source>
        <translation>History</translation>
    </message>
    <message>
        <source>创建频道</source>
        <translation>Create a channel</translation>
    </message>
    <message>
        <source>频道管理</source>
        <translation>Channel console</translation>
    </message>
    <message>
        <source>删除会议失败：%1</source>
        <translation>Deleting the meeting failed: %1</translation>
    </message>
    <message>
        <source>修改会议失败：%1</source>
        <translation>Changing the meeting failed: %1</translation>
    </message>
    <message>
        <source>会议通话已结束，你已不在会议中</source>
        <translation>The meeting call has ended; you are no longer in the meeting</translation>
    </message>
    <message>
        <source>已退出会议</source>
        <translation>You left the meeting</translation>
    </message>
</context>
<context>
    <name>MeetingWords</name>
    <message>
        <source>正在呼叫</source>
        <translation>Calling</translation>
    </message>
    <message>
        <source>来电中</source>
        <translation>Incoming</translation>
    </message>
    <message>
        <source>正在振铃</source>
        <translation>Ringing</translation>
    </message>
    <message>
        <source>正在接通</source>
        <translation>Connecting</translation>
    </message>
    <message>
        <source>会议中</source>
        <translation>In the meeting</translation>
    </message>
    <message>
        <source>已挂断</source>
        <translation>Hung up</translation>
    </message>
    <message>
        <source>已离开</source>
        <translation>Left</translation>
    </message>
    <message>
        <source>在其他会议中</source>
        <translation>In another meeting</translation>
    </message>
    <message>
        <source>未入会</source>
        <translation>Not in the meeting</translation>
    </message>
    <message>
        <source>主持人</source>
        <translation>Host</translation>
    </message>
    <message>
        <source>管理员</source>
        <translation>Manager</translation>
    </message>
    <message>
        <source>成员</source>
        <translation>Member</translation>
    </message>
    <message>
        <source>访客</source>
        <translation>Visitor</translation>
    </message>
    <message>
        <source>未知角色</source>
        <translation>Unknown role</translation>
    </message>
    <message>
        <source>该会议需要密码，请输入密码</source>
        <translation>This meeting needs a password: please enter it</translation>
    </message>
    <message>
        <source>已加入会议</source>
        <translation>Joined the meeting</translation>
    </message>
    <message>
        <source>会议号错误：没有这个会议</source>
        <translation>Wrong meeting number: there is no such meeting</translation>
    </message>
    <message>
        <source>会议密码错误</source>
        <translation>Wrong meeting password</translation>
    </message>
    <message>
        <source>网络错误，加入会议失败</source>
        <translation>Network error: joining the meeting failed</translation>
    </message>
    <message>
        <source>申请发言，等待回复</source>
        <translation>Asked to speak, waiting for an answer</translation>
    </message>
    <message>
        <source>发言申请已同意</source>
        <translation>Request to speak accepted</translation>
    </message>
    <message>
        <source>发言申请已拒绝</source>
        <translation>Request to speak rejected</translation>
    </message>
    <message>
        <source>发言申请已忽略</source>
        <translation>Request to speak ignored</translation>
    </message>
    <message>
        <source>公开</source>
        <translation>Public</translation>
    </message>
    <message>
        <source>成员可见</source>
        <translation>Members only</translation>
    </message>
    <message>
        <source>私密</source>
        <translation>Private</translation>
    </message>
    <message>
        <source>隐藏</source>
        <translation>Hidden</translation>
    </message>
    <message>
        <source>未设置</source>
        <translation>Not set</translation>
    </message>
    <message>
        <source>进行中</source>
        <translation>In progress</translation>
    </message>
    <message>
        <source>未开始</source>
        <translation>Not started</translation>
    </message>
    <message>
        <source>会议名称：%1</source>
        <translation>Meeting name: %1</translation>
    </message>
    <message>
        <source>会议号：%1</source>
        <translation>Meeting number: %1</translation>
    </message>
    <message>
        <source>会议密码：%1</source>
        <translation>Meeting password: %1</translation>
    </message>
    <message>
        <source>会议时间：%1</source>
        <translation>Meeting time: %1</translation>
    </message>
    <message>
        <source>正在接入会议通话</source>
        <translation>Joining the meeting call</translation>
    </message>
    <message>
        <source>已接入会议通话</source>
        <translation>In the meeting call</translation>
    </message>
    <message>
        <source>会议通话已结束</source>
        <translation>The meeting call has ended</translation>
    </message>
    <message>
        <source>%1（%2）</source>
        <translation>%1 (%2)</translation>
    </message>
</context>
<context>
    <name>MessageTab</name>
    <message>
        <source>通知中心</source>
        <translation>Notice centre</translation>
    </message>
    <message>
        <source>文件太大，无法发送。</source>
        <translation>The file is too large to send.</translation>
    </message>
    <message>
        <source>文件是空的，无法发送。</source>
        <translation>The file is empty and cannot be sent.</translation>
    </message>
    <message>
        <source>选择一个会话</source>
        <translation>Choose a conversation</translation>
    </message>
    <message>
        <source>[@所有人]</source>
        <translation>[@everybody]</translation>
    </message>
    <message>
        <source>[有人@我]</source>
        <translation>[mentioned you]</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>请求控制</source>
        <translation>Ask to control</translation>
    </message>
    <message>
        <source>共享我的桌面</source>
        <translation>Offer my desktop</translation>
    </message>
    <message>
        <source>群发消息</source>
        <translation>Send to several</translation>
    </message>
    <message>
        <source>语音广播</source>
        <translation>Voice broadcast</translation>
    </message>
    <message>
        <source>%1同意了控制您的桌面控制请求.</source>
        <translation>%1 agreed to control your desktop.</translation>
    </message>
    <message>
        <source>%1拒绝了控制您的桌面控制请求.</source>
        <translation>%1 refused to control your desktop.</translation>
    </message>
    <message>
        <source>%1同意了您的桌面控制请求.</source>
        <translation>%1 agreed to your desktop control request.</translation>
    </message>
    <message>
        <source>%1拒绝了您的桌面控制请求.</source>
        <translation>%1 refused your desktop control request.</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>[图片]</source>
        <translation>[Picture]</translation>
    </message>
    <message>
        <source>[语音]</source>
        <translation>[Voice]</translation>
    </message>
    <message>
        <source>[文件]</source>
        <translation>[File]</translation>
    </message>
    <message>
        <source>[远程桌面]</source>
        <translation>[Remote desktop]</translation>
    </message>
    <message>
        <source>[日程]</source>
        <translation>[Calendar]</translation>
    </message>
    <message>
        <source>[会议]</source>
        <translation>[Meeting]</translation>
    </message>
    <message>
        <source>[消息]</source>
        <translation>[Message]</translation>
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
    <name>PersonalData</name>
    <message>
        <source>个人资料</source>
        <translation>Personal data</translation>
    </message>
    <message>
        <source>修改昵称：请输入昵称。</source>
        <translation>Change nickname: enter a nickname.</translation>
    </message>
    <message>
        <source>头像裁剪失败，请换一张图片。</source>
        <translation>The head picture could not be cut; choose another picture.</translation>
    </message>
    <message>
        <source>请先选择图片并裁剪。</source>
        <translation>Choose a picture and cut it first.</translation>
    </message>
    <message>
        <source>头像保存失败，请检查磁盘空间。</source>
        <translation>The head picture could not be saved; check the disk space.</translation>
    </message>
    <message>
        <source>正在上传头像…</source>
        <translation>Uploading the head picture…</translation>
    </message>
    <message>
        <source>修改昵称</source>
        <translation>Change nickname</translation>
    </message>
    <message>
        <source>昵称已修改。</source>
        <translation>The nickname was changed.</translation>
    </message>
    <message>
        <source>没有选择图片。</source>
        <translation>No picture was chosen.</translation>
    </message>
    <message>
        <source>姓名</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>单位</source>
        <translation>Organisation</translation>
    </message>
    <message>
        <source>用户类型</source>
        <translation>User type</translation>
    </message>
    <message>
        <source>证件类型</source>
        <translation>ID document type</translation>
    </message>
    <message>
        <source>证件号码</source>
        <translation>ID document number</translation>
    </message>
    <message>
        <source>新昵称</source>
        <translation>New nickname</translation>
    </message>
    <message>
        <source>正在提交…</source>
        <translation>Sending…</translation>
    </message>
    <message>
        <source>更换头像</source>
        <translation>Change head picture</translation>
    </message>
    <message>
        <source>裁剪大小</source>
        <translation>Cut size</translation>
    </message>
    <message>
        <source>选择图片</source>
        <translation>Choose picture</translation>
    </message>
    <message>
        <source>裁剪</source>
        <translation>Cut</translation>
    </message>
    <message>
        <source>保存并上传</source>
        <translation>Save and upload</translation>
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
    <message>
        <source>通话期间暂停</source>
        <translation>Paused during the call</translation>
    </message>
    <message>
        <source>频道无应答（%1）</source>
        <translation>The channel does not answer (%1)</translation>
    </message>
    <message>
        <source>频道拒绝了呼叫（%1）</source>
        <translation>The channel refused the call (%1)</translation>
    </message>
    <message>
        <source>频道所在的会议查询失败（%1）</source>
        <translation>The channel's meeting could not be looked up (%1)</translation>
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
    <name>QRCoder</name>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>RemoteDesktopRequest</name>
    <message>
        <source>远程桌面</source>
        <translation>Remote desktop</translation>
    </message>
    <message>
        <source>%1想要控制您的桌面.</source>
        <translation>%1 wants to control your desktop.</translation>
    </message>
    <message>
        <source>%1请求协助.</source>
        <translation>%1 asks for help.</translation>
    </message>
    <message>
        <source>是否同意%1控制?</source>
        <translation>Let %1 control it?</translation>
    </message>
    <message>
        <source>是否同意%1协助?</source>
        <translation>Let %1 help?</translation>
    </message>
    <message>
        <source>同意</source>
        <translation>Agree</translation>
    </message>
    <message>
        <source>拒绝</source>
        <translation>Refuse</translation>
    </message>
</context>
<context>
    <name>RemoteDesktopStatus</name>
    <message>
        <source>远程桌面</source>
        <translation>Remote desktop</translation>
    </message>
    <message>
        <source>正在连接…</source>
        <translation>Connecting…</translation>
    </message>
    <message>
        <source>已通过验证</source>
        <translation>Authenticated</translation>
    </message>
    <message>
        <source>已连接</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>验证失败</source>
        <translation>Authentication failed</translation>
    </message>
    <message>
        <source>已断开</source>
        <translation>Disconnected</translation>
    </message>
    <message>
        <source>%1 正在控制你的桌面</source>
        <translation>%1 is controlling your desktop</translation>
    </message>
    <message>
        <source>你正在控制 %1 的桌面</source>
        <translation>You are controlling the desktop of %1</translation>
    </message>
    <message>
        <source>对方显示为：%1</source>
        <translation>Shown to the other side as: %1</translation>
    </message>
    <message>
        <source>结束远程控制</source>
        <translation>End remote control</translation>
    </message>
</context>
<context>
    <name>RoomsPage</name>
    <message>
        <source>请至少选择一位成员。</source>
        <translation>Pick at least one member.</translation>
    </message>
    <message>
        <source>成员账号中不能含有“,”。</source>
        <translation>A member&apos;s account cannot contain &quot;,&quot;.</translation>
    </message>
    <message>
        <source>正在创建群聊…</source>
        <translation>Creating the group chat…</translation>
    </message>
    <message>
        <source>已请求解散群聊</source>
        <translation>Asked to dissolve the group chat</translation>
    </message>
    <message>
        <source>已请求从群组中隐藏</source>
        <translation>Asked to hide it from the groups</translation>
    </message>
    <message>
        <source>群聊“%1”已创建</source>
        <translation>Group chat &quot;%1&quot; created</translation>
    </message>
    <message>
        <source>群聊“%1”创建失败</source>
        <translation>Group chat &quot;%1&quot; could not be created</translation>
    </message>
    <message>
        <source>搜索群组</source>
        <translation>Search groups</translation>
    </message>
    <message>
        <source>创建群聊</source>
        <translation>New group chat</translation>
    </message>
    <message>
        <source>已从群组中隐藏</source>
        <translation>Hidden from the groups</translation>
    </message>
    <message>
        <source>新群名</source>
        <translation>New name</translation>
    </message>
    <message>
        <source>改名</source>
        <translation>Rename</translation>
    </message>
    <message>
        <source>邀请的账号</source>
        <translation>Accounts to invite</translation>
    </message>
    <message>
        <source>邀请</source>
        <translation>Invite</translation>
    </message>
    <message>
        <source>搜索成员</source>
        <translation>Search members</translation>
    </message>
    <message>
        <source>群主</source>
        <translation>owner</translation>
    </message>
    <message>
        <source>移出</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>从群组中隐藏</source>
        <translation>Hide from the groups</translation>
    </message>
    <message>
        <source>解散群聊</source>
        <translation>Dissolve</translation>
    </message>
    <message>
        <source>群名</source>
        <translation>Group name</translation>
    </message>
    <message>
        <source>好友</source>
        <translation>Friends</translation>
    </message>
    <message>
        <source>联系人</source>
        <translation>Contacts</translation>
    </message>
    <message>
        <source>发消息</source>
        <translation>Message</translation>
    </message>
    <message>
        <source>群聊“%1”已解散</source>
        <translation>The group chat &quot;%1&quot; was dissolved</translation>
    </message>
    <message>
        <source>解散群聊“%1”？所有成员都将离开，解散后不能恢复。</source>
        <translation>Dissolve the group chat &quot;%1&quot;? Every member leaves it, and it cannot be undone.</translation>
    </message>
</context>
<context>
    <name>ScreenCut</name>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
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
    <name>SendToSeveral</name>
    <message>
        <source>请输入要发送的内容。</source>
        <translation>Type the text to send.</translation>
    </message>
    <message>
        <source>内容</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>号码，用逗号分隔</source>
        <translation>Numbers, separated by commas</translation>
    </message>
    <message>
        <source>群</source>
        <translation>Rooms</translation>
    </message>
    <message>
        <source>发送</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>请至少选择一个好友、号码或群。</source>
        <translation>Pick at least one friend, number or room.</translation>
    </message>
    <message>
        <source>好友</source>
        <translation>Friends</translation>
    </message>
</context>
<context>
    <name>SettingTab</name>
    <message>
        <source>服务器配置</source>
        <translation>Server profiles</translation>
    </message>
    <message>
        <source>语言</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>设备</source>
        <translation>Devices</translation>
    </message>
    <message>
        <source>音频设备</source>
        <translation>Audio devices</translation>
    </message>
    <message>
        <source>编解码器</source>
        <translation>Codecs</translation>
    </message>
    <message>
        <source>摄像头</source>
        <translation>Cameras</translation>
    </message>
    <message>
        <source>按键方式</source>
        <translation>DTMF mode</translation>
    </message>
    <message>
        <source>DTMF按键音</source>
        <translation>DTMF tones</translation>
    </message>
    <message>
        <source>SIP INFO消息</source>
        <translation>SIP INFO messages</translation>
    </message>
    <message>
        <source>操作日志（最近三天）</source>
        <translation>Operation log (last three days)</translation>
    </message>
    <message>
        <source>刷新</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>版本</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>当前版本 %1</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>检查更新</source>
        <translation>Check for updates</translation>
    </message>
    <message>
        <source>检查更新失败：%1</source>
        <translation>Checking for updates failed: %1</translation>
    </message>
    <message>
        <source>有新版本：%1</source>
        <translation>A new version is available: %1</translation>
    </message>
    <message>
        <source>已是最新版本</source>
        <translation>This is the latest version</translation>
    </message>
    <message>
        <source>退出登录</source>
        <translation>Sign out</translation>
    </message>
    <message>
        <source>注册</source>
        <translation>Registered</translation>
    </message>
    <message>
        <source>呼出</source>
        <translation>Outgoing call</translation>
    </message>
    <message>
        <source>呼入</source>
        <translation>Incoming call</translation>
    </message>
    <message>
        <source>设置呼叫转移</source>
        <translation>Call forwarding set</translation>
    </message>
    <message>
        <source>取消呼叫转移</source>
        <translation>Call forwarding cancelled</translation>
    </message>
    <message>
        <source>其他操作</source>
        <translation>Other operation</translation>
    </message>
</context>
<context>
    <name>SignIn</name>
    <message>
        <source>请输入账号和密码。</source>
        <translation>Enter the account and the password.</translation>
    </message>
    <message>
        <source>账号和密码不能包含逗号（,），请修改后重试。</source>
        <translation>The account and the password cannot contain a comma (,). Change them and try again.</translation>
    </message>
    <message>
        <source>账号或密码错误，请检查后重试。</source>
        <translation>Wrong account or password. Check them and try again.</translation>
    </message>
    <message>
        <source>该账号没有绑定的SIP账号，请联系管理员。</source>
        <translation>This account has no SIP account bound to it. Ask your administrator.</translation>
    </message>
    <message>
        <source>查询SIP账号时应用服务器（%1）拒绝了请求（HTTP %2），请检查账号的SIP绑定。</source>
        <translation>The application server (%1) refused the SIP account look-up (HTTP %2). Check the account&apos;s SIP binding.</translation>
    </message>
    <message>
        <source>SIP注册被拒绝（%1），请检查账号和密码。</source>
        <translation>SIP registration refused (%1). Check the account and the password.</translation>
    </message>
    <message>
        <source>SIP注册失败（%1），请检查网络和SIP服务器。</source>
        <translation>SIP registration failed (%1). Check the network and the SIP server.</translation>
    </message>
    <message>
        <source>应用服务器</source>
        <translation>application server</translation>
    </message>
    <message>
        <source>IM服务器</source>
        <translation>IM server</translation>
    </message>
    <message>
        <source>推送服务器</source>
        <translation>push server</translation>
    </message>
    <message>
        <source>SIP服务器</source>
        <translation>SIP server</translation>
    </message>
    <message>
        <source>会议服务器</source>
        <translation>meeting server</translation>
    </message>
    <message>
        <source>同时登录的用户已满，已退出登录。</source>
        <translation>The server&apos;s limit of signed-in users is reached; you were signed out.</translation>
    </message>
    <message>
        <source>账号在其他地方登录，已被迫下线。</source>
        <translation>The account signed in elsewhere; you were forced offline.</translation>
    </message>
    <message>
        <source>已退出登录。</source>
        <translation>You were signed out.</translation>
    </message>
    <message>
        <source>扫描的配置中%1的地址无效，请重新扫描。</source>
        <translation>The scanned profile&apos;s %1 address is not valid. Scan again.</translation>
    </message>
    <message>
        <source>请输入账号和验证码。</source>
        <translation>Enter the account and the verification code.</translation>
    </message>
    <message>
        <source>账号和验证码不能包含逗号（,），请修改后重试。</source>
        <translation>The account and the code cannot contain a comma (,). Change them and try again.</translation>
    </message>
    <message>
        <source>应用服务器（%1）没有应答，请检查网络和服务器地址。</source>
        <translation>The application server (%1) does not answer. Check the network and the server address.</translation>
    </message>
    <message>
        <source>应用服务器（%1）拒绝了登录请求（HTTP %2），请检查服务器地址。</source>
        <translation>The application server (%1) refused the sign-in request (HTTP %2). Check the server address.</translation>
    </message>
    <message>
        <source>应用服务器（%1）的应答无法识别，请检查服务器地址。</source>
        <translation>The answer of the application server (%1) cannot be read. Check the server address.</translation>
    </message>
    <message>
        <source>查询SIP账号时应用服务器（%1）没有应答，请检查网络。</source>
        <translation>The application server (%1) did not answer the SIP account look-up. Check the network.</translation>
    </message>
    <message>
        <source>SIP账号查询的应答（%1）无法识别，请检查服务器地址。</source>
        <translation>The answer to the SIP account look-up (%1) cannot be read. Check the server address.</translation>
    </message>
    <message>
        <source>验证码错误或已过期，请重新获取验证码。</source>
        <translation>Wrong or expired verification code. Get a new code.</translation>
    </message>
    <message>
        <source>应用服务器（%1）拒绝了登录，原因代码：%2</source>
        <translation>The application server (%1) refused the sign-in, reason code: %2</translation>
    </message>
</context>
<context>
    <name>SignInForm</name>
    <message>
        <source>账号</source>
        <translation>Account</translation>
    </message>
    <message>
        <source>密码</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>正在登录…</source>
        <translation>Signing in…</translation>
    </message>
    <message>
        <source>登录</source>
        <translation>Sign in</translation>
    </message>
    <message>
        <source>正在查询…</source>
        <translation>Looking up…</translation>
    </message>
    <message>
        <source>查询所属单位</source>
        <translation>Look up organisation</translation>
    </message>
    <message>
        <source>验证码登录</source>
        <translation>Sign in by code</translation>
    </message>
    <message>
        <source>注册</source>
        <translation>Register</translation>
    </message>
    <message>
        <source>忘记密码</source>
        <translation>Forgot password</translation>
    </message>
    <message>
        <source>服务器配置</source>
        <translation>Server profiles</translation>
    </message>
    <message>
        <source>应用服务器：%1</source>
        <translation>Application server: %1</translation>
    </message>
    <message>
        <source>图片中没有服务器配置二维码。</source>
        <translation>The picture holds no server profile QR code.</translation>
    </message>
    <message>
        <source>已导入服务器配置。</source>
        <translation>The server profile was imported.</translation>
    </message>
    <message>
        <source>二维码中的服务器配置无效。</source>
        <translation>The server profile in the QR code is not valid.</translation>
    </message>
    <message>
        <source>从二维码图片导入</source>
        <translation>Import from a QR code picture</translation>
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
    <name>StandardButtonWords</name>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>是</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>否</source>
        <translation>No</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>应用</source>
        <translation>Apply</translation>
    </message>
</context>
<context>
    <name>StatusLine</name>
    <message>
        <source>已登录</source>
        <translation>Signed in</translation>
    </message>
    <message>
        <source>登录失败：网络不通</source>
        <translation>Sign-in failed: no network</translation>
    </message>
    <message>
        <source>登录失败：密码错误</source>
        <translation>Sign-in failed: wrong password</translation>
    </message>
    <message>
        <source>登录失败：账号不存在</source>
        <translation>Sign-in failed: unknown account</translation>
    </message>
    <message>
        <source>已退出：用户数已满</source>
        <translation>Signed out: user limit reached</translation>
    </message>
    <message>
        <source>已退出：被迫下线</source>
        <translation>Signed out: forced offline</translation>
    </message>
    <message>
        <source>已退出登录</source>
        <translation>Signed out</translation>
    </message>
    <message>
        <source>登录失败：租户不存在</source>
        <translation>Sign-in failed: unknown tenant</translation>
    </message>
    <message>
        <source>免登录</source>
        <translation>No sign-in needed</translation>
    </message>
    <message>
        <source>未登录</source>
        <translation>Not signed in</translation>
    </message>
    <message>
        <source>SIP已注册</source>
        <translation>SIP registered</translation>
    </message>
    <message>
        <source>SIP注册中</source>
        <translation>SIP registering</translation>
    </message>
    <message>
        <source>SIP未注册（%1）</source>
        <translation>SIP not registered (%1)</translation>
    </message>
    <message>
        <source>SIP未注册</source>
        <translation>SIP not registered</translation>
    </message>
    <message>
        <source>消息：未连接</source>
        <translation>Messages: not connected</translation>
    </message>
    <message>
        <source>消息：已连接</source>
        <translation>Messages: connected</translation>
    </message>
    <message>
        <source>消息：连接中</source>
        <translation>Messages: connecting</translation>
    </message>
    <message>
        <source>消息：出错</source>
        <translation>Messages: error</translation>
    </message>
    <message>
        <source>消息：已断开</source>
        <translation>Messages: disconnected</translation>
    </message>
    <message>
        <source>网络：%1</source>
        <translation>Network: %1</translation>
    </message>
</context>
<context>
    <name>TenantPicker</name>
    <message>
        <source>请先输入账号，再查询所属单位。</source>
        <translation>Enter the account first, then look up its organisation.</translation>
    </message>
    <message>
        <source>查询所属单位时应用服务器没有应答，请检查网络和服务器地址。</source>
        <translation>The application server did not answer the organisation look-up. Check the network and the server address.</translation>
    </message>
    <message>
        <source>该账号不属于任何单位，可以直接登录。</source>
        <translation>This account belongs to no organisation; sign in directly.</translation>
    </message>
    <message>
        <source>所属单位：</source>
        <translation>Organisation:</translation>
    </message>
    <message>
        <source>请选择所属单位：</source>
        <translation>Choose the organisation:</translation>
    </message>
    <message>
        <source>所属单位</source>
        <translation>Organisation</translation>
    </message>
</context>
<context>
    <name>TopUpBox</name>
    <message>
        <source>充值</source>
        <translation>Top-up</translation>
    </message>
    <message>
        <source>充值：请填写要充值的号码和大于0的金额。</source>
        <translation>Top-up: enter the number to top up and an amount above 0.</translation>
    </message>
    <message>
        <source>话费充值</source>
        <translation>Calling credit top-up</translation>
    </message>
    <message>
        <source>正在等待支付结果…</source>
        <translation>Waiting for the payment result…</translation>
    </message>
    <message>
        <source>支付结果：%1</source>
        <translation>Payment result: %1</translation>
    </message>
    <message>
        <source>没有支付服务应答：本机上无法完成支付。</source>
        <translation>No payment service answered: payments cannot be made on this computer.</translation>
    </message>
    <message>
        <source>充值号码</source>
        <translation>Number to top up</translation>
    </message>
    <message>
        <source>充值说明</source>
        <translation>Subject</translation>
    </message>
    <message>
        <source>金额（元）</source>
        <translation>Amount (yuan)</translation>
    </message>
    <message>
        <source>支付宝</source>
        <translation>Alipay</translation>
    </message>
    <message>
        <source>微信支付</source>
        <translation>WeChat Pay</translation>
    </message>
    <message>
        <source>支付方式</source>
        <translation>Payment method</translation>
    </message>
    <message>
        <source>正在支付…</source>
        <translation>Paying…</translation>
    </message>
    <message>
        <source>支付</source>
        <translation>Pay</translation>
    </message>
</context>
<context>
    <name>TvShare</name>
    <message>
        <source>分享到电视</source>
        <translation>Share to TV</translation>
    </message>
    <message>
        <source>请先填写电视的CA卡号。</source>
        <translation>Enter the TV&apos;s CA card number first.</translation>
    </message>
    <message>
        <source>正在发送图片…</source>
        <translation>Sending the picture…</translation>
    </message>
    <message>
        <source>正在发送文字…</source>
        <translation>Sending the text…</translation>
    </message>
    <message>
        <source>电视分享服务已应答。</source>
        <translation>The TV share service answered.</translation>
    </message>
    <message>
        <source>电视分享失败：%1</source>
        <translation>Sending to the TV failed: %1</translation>
    </message>
    <message>
        <source>电视CA卡号</source>
        <translation>TV CA card number</translation>
    </message>
    <message>
        <source>刷新相册</source>
        <translation>Refresh album</translation>
    </message>
    <message>
        <source>发送图片</source>
        <translation>Send picture</translation>
    </message>
    <message>
        <source>发送到电视的文字</source>
        <translation>Text for the TV</translation>
    </message>
    <message>
        <source>发送文字</source>
        <translation>Send text</translation>
    </message>
    <message>
        <source>正在发送… %1%</source>
        <translation>Sending… %1%</translation>
    </message>
    <message>
        <source>电视分享服务未设置，请联系管理员。</source>
        <translation>The TV share service is not set up; please contact your administrator.</translation>
    </message>
    <message>
        <source>收起</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>打开电视分享</source>
        <translation>Open TV share</translation>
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
    <name>VoiceRecording</name>
    <message>
        <source>没有录到声音，未发送。</source>
        <translation>Nothing was recorded; nothing sent.</translation>
    </message>
    <message>
        <source>没有可用的麦克风，无法录音。</source>
        <translation>No microphone is available; nothing can be recorded.</translation>
    </message>
    <message>
        <source>录音出错，未发送：%1</source>
        <translation>Recording failed, nothing sent: %1</translation>
    </message>
    <message>
        <source>录音设备不可用</source>
        <translation>the recording device is not available</translation>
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
    <name>WebToolTab</name>
    <message>
        <source>无法打开 %1：%2。</source>
        <translation>Cannot open %1: %2.</translation>
    </message>
    <message>
        <source>请检查网络和“设置”中的“服务器配置”。</source>
        <translation>Check the network and the server profile under Settings.</translation>
    </message>
    <message>
        <source>重试</source>
        <translation>Retry</translation>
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
<context>
    <name>index</name>
    <message>
        <source>对讲：不可用</source>
        <translation>Push-to-talk: unavailable</translation>
    </message>
    <message>
        <source>对讲：已连接</source>
        <translation>Push-to-talk: connected</translation>
    </message>
    <message>
        <source>对讲：连接中</source>
        <translation>Push-to-talk: connecting</translation>
    </message>
    <message>
        <source>对讲：已断开</source>
        <translation>Push-to-talk: disconnected</translation>
    </message>
    <message>
        <source>对讲：未连接</source>
        <translation>Push-to-talk: not connected</translation>
    </message>
    <message>
        <source>对讲：未选择对讲频道，请在下面的频道中打开“对讲频道”</source>
        <translation>Push-to-talk: no channel chosen; switch on “Talk channel” for one of the channels below</translation>
    </message>
    <message>
        <source>对讲：频道无应答（服务器无法访问或拒绝了呼叫）</source>
        <translation>Push-to-talk: the channel does not answer (its server is out of reach or refused the call)</translation>
    </message>
    <message>
        <source>监听</source>
        <translation>Listen</translation>
    </message>
    <message>
        <source>对讲频道</source>
        <translation>Talk channel</translation>
    </message>
    <message>
        <source>正在讲话…</source>
        <translation>Talking…</translation>
    </message>
    <message>
        <source>按住讲话</source>
        <translation>Hold to talk</translation>
    </message>
    <message>
        <source>对讲：通话期间暂停，通话结束后自动恢复</source>
        <translation>Push-to-talk: paused during the call, back when the call ends</translation>
    </message>
    <message>
        <source>对讲：连接中（%1）</source>
        <translation>Push-to-talk: connecting (%1)</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>来电</source>
        <translation>Incoming call</translation>
    </message>
    <message>
        <source>%1 来电</source>
        <translation>Incoming call from %1</translation>
    </message>
    <message>
        <source>接听</source>
        <translation>Answer</translation>
    </message>
    <message>
        <source>拒接</source>
        <translation>Decline</translation>
    </message>
    <message>
        <source>转移</source>
        <translation>Redirect</translation>
    </message>
    <message>
        <source>转移到</source>
        <translation>Redirect to</translation>
    </message>
    <message>
        <source>输入号码</source>
        <translation>Enter a number</translation>
    </message>
    <message>
        <source>确定转移</source>
        <translation>Redirect now</translation>
    </message>
</context>
</TS>
