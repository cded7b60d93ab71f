#include "app/lang/MonitorLanguageTable.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "i18n/LanguageStream.h"
#include "i18n/SortedLines.h"

namespace duruz {
namespace {

// An original text and its translation in each language; none where the language has no line
// for it, so the original shows.
struct Row {
    std::string_view Original;
    std::optional<std::string_view> CH;
    std::optional<std::string_view> US;
};

constexpr std::optional<std::string_view> kNone;

// In the order the monitor's collation sorts the originals. Leading and doubled spaces belong to
// the texts.
// clang-format off
constexpr std::array kRows = std::to_array<Row>({
    {"       Only 2 DPI Mode switching", "       仅切换两档 DPI 模式", kNone},
    {"    Please connect your mouse device before apply new settings!", "    应用新设置前请先连接鼠标！", kNone},
    {"    Please enter a single key, it can be a any key on the keyboard", "    请输入单个按键，可以是键盘上的任意键", kNone},
    {"    Please enter the key combination, it can be a Win, Ctrl, Shift, Alt + any of the keyboard keys.", kNone, kNone},
    {"    To help contain the mouse properties and useful information you want to know", kNone, kNone},
    {" CLOSE", kNone, " CLOSE"},
    {" HIGH", kNone, " HIGH"},
    {" LOW", kNone, " LOW"},
    {" MIDDLE", kNone, " MIDDLE"},
    {"- STRIKE", kNone, kNone},
    {"1", kNone, kNone},
    {"10", kNone, kNone},
    {"1000HZ", kNone, kNone},
    {"11", kNone, kNone},
    {"12", kNone, kNone},
    {"125HZ", kNone, kNone},
    {"13", kNone, kNone},
    {"14", kNone, kNone},
    {"15", kNone, kNone},
    {"16", kNone, kNone},
    {"17", kNone, kNone},
    {"18", kNone, kNone},
    {"19", kNone, kNone},
    {"2", kNone, kNone},
    {"20", kNone, kNone},
    {"250HZ", kNone, kNone},
    {"3", kNone, kNone},
    {"4", kNone, kNone},
    {"5", kNone, kNone},
    {"500HZ", kNone, kNone},
    {"6", kNone, kNone},
    {"7", kNone, kNone},
    {"8", kNone, kNone},
    {"9", kNone, kNone},
    {"About", "关于软件", kNone},
    {"Acceleration", "加速度", "Acceleration"},
    {"Add Delay", "添加延时", "Add Delay"},
    {"Advanced", "高级", "Advanced"},
    {"Advanced Setting", "高级设置", kNone},
    {"Apply", "应用", "Apply"},
    {"Backward", "后退", "Backward"},
    {"Backward(Mouse)", "后退", "Backward(Mouse)"},
    {"Basic", "基本", kNone},
    {"BREATHING SPEED", "呼吸速度", "BREATHING SPEED"},
    {"BRIGHTNESS LEVEL", "亮度等级", "BRIGHTNESS LEVEL"},
    {"Button", "按键", kNone},
    {"BUTTON ASSIGNMENT", "按键分配", "BUTTON ASSIGNMENT"},
    {"Cancel", "取消", "Cancel"},
    {"Chinese", "中文", kNone},
    {"Click", "单击", kNone},
    {"CLOSE", "关闭", "CLOSE"},
    {"Close Window", "关闭窗口", kNone},
    {"Combo Key", "组合键", "Combo Key"},
    {"Company Website:", "公司网站：", kNone},
    {"Config", "打开配置", kNone},
    {"Config File", "配置文件", kNone},
    {"Config has changed, whether to save?", "配置已更改，是否保存？", kNone},
    {"Constrain to XY", kNone, kNone},
    {"Copy", "复制", kNone},
    {"CPI", kNone, kNone},
    {"CPI Switch", kNone, kNone},
    {"CPI SWITCHER:", "CPI 切换：", "CPI SWITCHER:"},
    {"CPI1", kNone, kNone},
    {"CPI2", kNone, kNone},
    {"CPI3", kNone, kNone},
    {"CPI4", kNone, kNone},
    {"CUSTOM LIGHT COLOR", "自定义灯光颜色", "CUSTOM LIGHT COLOR"},
    {"Cut", "剪切", kNone},
    {"Default", "默认", "Default"},
    {"Delete", "删除", "Delete"},
    {"Disable", "禁用", "Disable"},
    {"Double Click", "双击", "Double Click"},
    {"Down", "按下", "Down"},
    {"DPI  -", kNone, "DPI -"},
    {"DPI +", kNone, "DPI +"},
    {"DURuz M1 Gaming Mouse", kNone, kNone},
    {"DURuz Mouse Config", kNone, kNone},
    {"DURuz Mouse Monitor", kNone, kNone},
    {"Edit Delay", "编辑延时", "Edit Delay"},
    {"Edit Macro", "编辑宏", kNone},
    {"EDIT OPTIONS", "编辑选项", "EDIT OPTIONS"},
    {"English", "英文", kNone},
    {"Enhance pointer precision", "提高指针精确度", "Enhance pointer precision"},
    {"Exit", "退出软件", kNone},
    {"Export", "导出", kNone},
    {"F1", kNone, kNone},
    {"F10", kNone, kNone},
    {"F11", kNone, kNone},
    {"F12", kNone, kNone},
    {"F2", kNone, kNone},
    {"F3", kNone, kNone},
    {"F4", kNone, kNone},
    {"F5", kNone, kNone},
    {"F6", kNone, kNone},
    {"F7", kNone, kNone},
    {"F8", kNone, kNone},
    {"F9", kNone, kNone},
    {"Find", "查找", kNone},
    {"Find some new files! Do you want to update now?", "发现新文件！是否立即更新？", kNone},
    {"Form Screen Position", kNone, kNone},
    {"Forward", "前进", "Forward"},
    {"Forward(Mouse)", "前进", "Forward(Mouse)"},
    {"Game", "游戏", kNone},
    {"Gaming Mouse Driver", "游戏鼠标驱动", kNone},
    {"Hardware & Software Information:", "硬件与软件信息：", "Hardware & Software Information:"},
    {"Hardware Core:1.00.00", "硬件版本：1.00.00", "Hardware Core:1.00.00"},
    {"Help & Support:", "帮助与支持：", kNone},
    {"HIGH", "高", "HIGH"},
    {"If you want to continue,All the settings will be lost!", kNone, kNone},
    {"Import", "导入", kNone},
    {"Insert Delay", "插入延时", "Insert Delay"},
    {"Label", kNone, kNone},
    {"Left Button", "左键", kNone},
    {"Left Click", "左键单击", "Left Click"},
    {"LIGHT", "灯光", "LIGHT"},
    {"LIGHT COLOR", "灯光颜色", "LIGHT COLOR"},
    {"ListBoxItem", kNone, kNone},
    {"Load File", "加载文件", kNone},
    {"Lock PC", "锁屏", kNone},
    {"Loop", "循环", kNone},
    {"LOW", "低", "LOW"},
    {"Macro", "宏", "Macro"},
    {"MACRO BASIC EDITOR", "宏基本编辑器", "MACRO BASIC EDITOR"},
    {"MACRO MANAGER", "宏管理", "MACRO MANAGER"},
    {"MACRO OPTIONS", "宏选项", "MACRO OPTIONS"},
    {"Macro Play", "宏播放", kNone},
    {"Macro Record", "宏录制", kNone},
    {"MACRO SELECT", "宏选择", "MACRO SELECT"},
    {"MAIN", "主页", "MAIN"},
    {"Media", "多媒体", kNone},
    {"Memory Location #1", kNone, kNone},
    {"Memory Location #2", kNone, kNone},
    {"MIDDLE", "中", "MIDDLE"},
    {"Middle Button", "中键", kNone},
    {"Middle Click", "中键单击", "Middle Click"},
    {"Mode1", kNone, kNone},
    {"Mode2", kNone, kNone},
    {"Mouse Click", "左键", "Mouse Click"},
    {"Mouse Config", "鼠标配置", kNone},
    {"Mouse Double Click Speed", "鼠标双击速度", "Mouse Double Click Speed"},
    {"MOUSE DRIVER -", kNone, kNone},
    {"Mouse Event", "鼠标事件", kNone},
    {"Mouse Left  Click", "鼠标左键", "Mouse Left Click"},
    {"Mouse Left Click", "鼠标左键单击", kNone},
    {"Mouse Middle Click", "中键", "Mouse Middle Click"},
    {"Mouse Point Speed", "鼠标指针速度", "Mouse Point Speed"},
    {"Mouse Right Click", "  右键", kNone},
    {"Mouse Scroll Speed", "鼠标滚动速度", "Mouse Scroll Speed"},
    {"Mouse Wheel", "鼠标滚轮", kNone},
    {"ms", "毫秒", "ms"},
    {"Mute", "静音", kNone},
    {"New", "新建", kNone},
    {"Next", "下一曲", kNone},
    {"Now State", "当前状态", kNone},
    {"Office", "办公", kNone},
    {"OK", "确定", "OK"},
    {"Open Explorer", "打开资源管理器", kNone},
    {"OPTIONS", "选项", "OPTIONS"},
    {"Paste", "粘贴", kNone},
    {"Path", "路径", kNone},
    {"Play/Pause", "播放/暂停", kNone},
    {"Pointer Speed", "指针速度", kNone},
    {"POLLING RATE", "回报率", "POLLING RATE"},
    {"POLLING RATE:", "回报率：", "POLLING RATE:"},
    {"Previous", "上一曲", kNone},
    {"Print", "打印", kNone},
    {"PROFILE 1", kNone, "PROFILE 1"},
    {"PROFILE 2", kNone, "PROFILE 2"},
    {"PROFILE 3", kNone, "PROFILE 3"},
    {"PROFILE 4", kNone, "PROFILE 4"},
    {"PROFILE 5", kNone, "PROFILE 5"},
    {"Profile File", "配置文件", kNone},
    {"PROFILE1", kNone, kNone},
    {"PROFILE2", kNone, kNone},
    {"PROFILE3", kNone, kNone},
    {"PROFILE4", kNone, kNone},
    {"PROFILE5", kNone, kNone},
    {"Record after", "在后面录制", kNone},
    {"Record before", "在前面录制", kNone},
    {"RECORD OPTIONS", "录制选项", "RECORD OPTIONS"},
    {"Recording...", "正在录制...", kNone},
    {"Reset", "重置", "Reset"},
    {"Reset Settings", "重置设置", "Reset Settings"},
    {"Reset the current settings back to the initial,macro will be retained", "将当前设置恢复为初始设置，宏将被保留", kNone},
    {"Restore", "恢复", kNone},
    {"Restore to default", "恢复默认", "Restore to default"},
    {"Right  Click", "右键单击", "Right Click"},
    {"Right Button", "右键", kNone},
    {"Right Click", "右键单击", kNone},
    {"Run", "运行", kNone},
    {"Save", "保存", "Save"},
    {"Save As", "另存为", kNone},
    {"Save Current Config...", "保存当前配置...", kNone},
    {"Save to file", "保存到文件", kNone},
    {"Saving Options", "保存选项", kNone},
    {"Saving to mouse memory", "正在保存到鼠标内存", kNone},
    {"Scroll Speed", "滚动速度", "Scroll Speed"},
    {"Select All", "全选", kNone},
    {"Service Call:", "服务电话：", kNone},
    {"Show Desktop", "显示桌面", kNone},
    {"Single Key", "单键", "Single Key"},
    {"Software Core:1.00.00", "软件版本：1.00.00", "Software Core:1.00.00"},
    {"Software Update Website:", "软件更新网站：", "Software Update Website:"},
    {"Start Record", "开始录制", kNone},
    {"Stop", "停止", kNone},
    {"Stop Record", "停止录制", kNone},
    {"Switch Orienetation", kNone, "Switch Orientation"},
    {"Switch Window", "切换窗口", kNone},
    {"System Setting", "系统设置", "System Setting"},
    {"TabItem", kNone, kNone},
    {"The Speed of the mouse double-click test area", "鼠标双击速度测试区", kNone},
    {"Up", "放开", "Up"},
    {"UPDATE", "更新", "UPDATE"},
    {"Volume Down", "音量减", kNone},
    {"Volume Up", "音量加", kNone},
    {"Warning", "警告", "Warning"},
    {"Wheel Down(Mouse)", "向下滚动", "Wheel Down(Mouse)"},
    {"Wheel up(Mouse)", "向上滚动", "Wheel up(Mouse)"},
    {"Windows", "视窗", kNone},
    {"X-AXIS", "X 轴", kNone},
    {"Y-AXIS", "Y 轴", kNone},
});
// clang-format on

std::string Line(std::string_view original, std::string_view translation) {
    return std::string(original) + "=" + std::string(translation);
}

std::vector<std::uint8_t> BuildStream() {
    // Sorted as the table sorts by default (code points); whoever reads the stream sorts it again
    // by its own collation.
    i18n::TSortedLines originals;
    i18n::TSortedLines ch;
    i18n::TSortedLines us;
    for (const Row& row : kRows) {
        originals.Add(std::string(row.Original));
        if (row.CH) {
            ch.Add(Line(row.Original, *row.CH));
        }
        if (row.US) {
            us.Add(Line(row.Original, *row.US));
        }
    }
    i18n::LanguageStreamContent content;
    content.Originals = originals.Lines();
    content.Languages = {{"CH", ch.Lines()}, {"US", us.Lines()}};
    return i18n::WriteLanguageStream(content);
}

}  // namespace

std::span<const std::uint8_t> MonitorLanguageTableStream() {
    static const std::vector<std::uint8_t> stream = BuildStream();
    return stream;
}

}  // namespace duruz
