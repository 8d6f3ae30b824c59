#pragma once

// Told when new call statistics can be read.
class SDKMionitorCallBack
{
public:
    virtual ~SDKMionitorCallBack() = default;
    virtual void mionitorDataAviable(int type) = 0;
};
