#pragma once

#include <voicewire/SDKMionitorCallBack.h>

#include <QtGlobal>
#include <string>

// The SIP layer's monitoring callback. The web-server plug-in keeps one and serves pullData as its
// call-statistics body, so the class is exported from the program.
class Q_DECL_EXPORT CallStats : public SDKMionitorCallBack
{
public:
    CallStats();
    ~CallStats() override;

    void mionitorDataAviable(int type) override;
    std::string pullData(int type);
};
