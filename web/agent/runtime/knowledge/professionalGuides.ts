// The seven professional craft guides of the knowledge register: each a short
// method in Chinese (principles, working steps, quality checks and limits).
export interface ProfessionalGuide {
  name: string;
  title: string;
  description: string;
  scopes: string[];
  tags: string[];
  principles: string[];
  workingMethod: string[];
  qualityChecks: string[];
  limits: string[];
}

const noPaidRetry = '不自动发起付费生成或付费重试。';
const unheard = '没有听到真实音频时，不评价声音效果。';

export const professionalGuides: readonly ProfessionalGuide[] = [
  {
    name: 'screenwriting-craft',
    title: '短片与短剧编剧方法',
    description: '把短片、短剧和广告故事写成有欲望、有阻力、可以拍摄的剧本。',
    scopes: ['screenplay', 'short-film', 'short-drama', 'advertising-story'],
    tags: ['screenplay', 'writing', 'story', '编剧', '剧本', '短剧'],
    principles: [
      '每场戏都要有人想要某样东西并遇到阻力；没有欲望和阻力的场景只是信息陈列。',
      '背景故事只给一个可见的揭示（一个道具、一个动作或一个选择），解释性台词最多一句。',
      '用户没有确认的创作选择一律标为假设，留给用户修改。',
    ],
    workingMethod: [
      '先用一句话写清主角、欲望、阻力和结局走向。',
      '两分钟以内的短片，为开场、尝试、阻碍、转折和结尾分别写出明确秒数，各段秒数之和不得超过总时长。',
      '为每场戏写出场景、人物、欲望、阻力和这场戏结束时的变化。',
      '把背景信息改写成可拍摄的动作、道具或选择。',
      '台词只保留推动冲突或揭示人物的句子。',
      '交付前按质量检查逐条复核，并列出仍是假设的选择。',
    ],
    qualityChecks: [
      '每场戏都能指出谁想要什么、阻力是什么。',
      '分段秒数之和不超过总时长。',
      '每个背景故事只有一个可见揭示，解释性台词不超过一句。',
      '结尾回应了开场建立的欲望。',
      '所有未确认的创作选择都已标为假设。',
      '文本可以直接转入镜头表，没有无法拍摄的心理描写。',
    ],
    limits: ['方法不替代用户的创作决定；与用户的明确要求冲突时以用户为准。', '没有真实的系统回执时，不声称剧本已写入画布。'],
  },
  {
    name: 'storyboard-craft',
    title: '分镜与镜头设计方法',
    description: '为每个镜头先定叙事目的，再定景别、角度和运动，并用低成本草稿验证。',
    scopes: ['storyboard', 'shot-list', 'animatic', 'video-preproduction'],
    tags: ['storyboard', 'shot', 'camera', '分镜', '镜头', '预演'],
    principles: [
      '每个镜头先有叙事目的，再决定景别、角度和运动。',
      '先用低成本草稿验证叙事、构图和连续性，再进入高成本生成。',
      '镜头顺序服务观众的理解，轴线、视线和动作方向保持连贯。',
    ],
    workingMethod: [
      '为每个镜头写出它在叙事中的作用。',
      '目的确定后再选择景别、角度、机位运动和时长。',
      '用文字分镜或草图检查连续性和节奏，再考虑关键帧或视频生成。',
      '只修改用户要求的镜头和字段，保留其余内容和锁定字段。',
    ],
    qualityChecks: [
      '每个镜头都有说得出的叙事目的。',
      '相邻镜头的轴线、视线、动作方向和空间关系连贯。',
      '镜头时长之和与计划时长一致。',
      '高成本生成之前已有通过检查的低成本草稿。',
    ],
    limits: ['分镜表或草稿不是生成的媒体；媒体提交是另一个需要确认、产生费用并有回执的动作。', noPaidRetry],
  },
  {
    name: 'image-development-craft',
    title: '图片与关键帧开发方法',
    description: '把身份和连续性约束与每张图的变化分开，用真实参考和完整提示词开发图片与关键帧。',
    scopes: ['image', 'keyframe', 'character-design', 'environment-design'],
    tags: ['image', 'keyframe', 'design', '图片', '关键帧', '设定'],
    principles: [
      '把身份与连续性约束和每张图的变化分开描述。',
      '参考图必须是画布上真实的节点引用，不虚构不存在的素材。',
      '修订生成提示词时给出同一结构的完整提示词，经由 "zezaze.generation-prompt.revise" 提交，绝不给片段或差异。',
    ],
    workingMethod: [
      '列出不能改变的身份与连续性约束：人物外观、服装、场景和风格。',
      '为这张图写出变化的部分：动作、构图、光线和情绪。',
      '确认要用的参考图节点和每个参考的用途。',
      '组合成结构完整的提示词，并说明模型和尺寸的选择依据。',
      '修订已被生成节点使用的提示词时走 "zezaze.generation-prompt.revise"，让旧提示词仍可复现。',
      '生成后对照约束检查结果，再决定是否修订。',
    ],
    qualityChecks: [
      '同一系列各张图的约束部分保持一致。',
      '每个参考都指向画布上真实存在的节点。',
      '修订后的提示词完整，且与原提示词结构相同。',
      '没有真实图片时已明确说明没有视觉证据。',
    ],
    limits: ['没有真实图片时，只说明没有视觉证据，不描述或评价画面效果。', '不从模型名称、分辨率或价格推断画质。', noPaidRetry],
  },
  {
    name: 'video-generation-craft',
    title: '视频镜头与运动设计方法',
    description: '一个短镜头一个主要动作，主体运动与摄影机运动分开，逐级验证后再做视频草稿。',
    scopes: ['video', 'shot-motion', 'image-to-video', 'text-to-video'],
    tags: ['video', 'motion', 'camera', '视频', '运动', '镜头'],
    principles: [
      '一个短镜头只安排一个主要动作。',
      '主体运动和摄影机运动分开描述。',
      '验证逐级推进：先文字分镜和关键帧，再低保真预览，最后才是最短、最低规格的视频草稿。',
      '首帧、尾帧和参考图必须来自画布上真实的节点。',
    ],
    workingMethod: [
      '写出镜头的主体、主要动作和动作的起止状态。',
      '单独描述摄影机运动（推、拉、摇、移、跟或固定）和它的速度。',
      '先用文字分镜和关键帧确认，再做低保真预览。',
      '预览通过后，才以最短时长和最低规格提交视频草稿。',
    ],
    qualityChecks: [
      '每个短镜头只有一个主要动作。',
      '主体运动和摄影机运动没有写在同一句描述里。',
      '首帧和尾帧与动作的起止状态一致。',
      '提交视频之前已完成前一级验证。',
    ],
    limits: ['不跳过低成本验证直接提交高规格视频。', '没有真实的外部回执时，不声称视频已经生成。'],
  },
  {
    name: 'music-direction-craft',
    title: '叙事音乐设计方法',
    description: '先确定音乐在叙事中的功能，再定风格，并为对白留出空间。',
    scopes: ['music', 'background-score', 'song', 'audio-direction'],
    tags: ['music', 'score', 'audio', '音乐', '配乐', '音频'],
    principles: ['音乐先服务叙事功能，再考虑风格。', '为对白和旁白留出空间。', '纯音乐需求不写歌词。'],
    workingMethod: [
      '写出音乐在这段叙事里的功能：铺垫、推进、转折或收束。',
      '先定情绪曲线、速度和配器，再选风格标签。',
      '标出有对白的段落，降低这些段落的密度和音量。',
      '只有需要人声时才写歌词，并让歌词与叙事节点对齐。',
    ],
    qualityChecks: ['音乐描述说明了它的叙事功能。', '有对白的段落留出了空间。', '纯音乐需求没有歌词。', '时长与画面或计划时长一致。'],
    limits: [unheard, noPaidRetry],
  },
  {
    name: 'voice-direction-craft',
    title: '配音与旁白指导方法',
    description: '用已登记的音色和可编辑的工作假设指导配音、对白和旁白，长文本按语义分段。',
    scopes: ['tts', 'voice-over', 'dialogue', 'narration'],
    tags: ['voice', 'narration', 'dialogue', '配音', '旁白', '对白'],
    principles: [
      '绝不虚构音色 id，只用已登记的音色。',
      '给出明确、可编辑的工作假设，而不是空白占位。',
      '长文本按语义和模型限制分段。',
      '语气、节奏和停顿服务角色和场景。',
    ],
    workingMethod: [
      '确认说话人、角色关系和场景。',
      '从已登记的音色中选择，并写明选择理由。',
      '为语气、语速和停顿写出可编辑的工作假设。',
      '按语义和模型的长度限制切分长文本。',
      '列出需要用户确认的读音、称谓或专有名词。',
    ],
    qualityChecks: [
      '每个音色 id 都来自已登记的列表。',
      '没有空白占位，所有假设都可以编辑。',
      '每段文本都在模型限制之内，并在语义边界切分。',
      '双人对白的角色分配清楚。',
      '需要确认的读音已经列出。',
    ],
    limits: [unheard, noPaidRetry],
  },
  {
    name: 'creative-quality-review',
    title: '已生成媒体质量检查方法',
    description: '用真实的媒体证据检查已生成的图片、视频、音乐和配音，给出可追溯的发现和建议。',
    scopes: ['quality-review', 'image', 'video', 'music', 'tts'],
    tags: ['review', 'quality', 'evidence', '检阅', '质检', '证据'],
    principles: [
      '只用于已生成的媒体，从不用于剧本或文字分镜。',
      '没有看到或听到的内容一律标为无法核实。',
      '建议的修改不是修改；新版本要重新检查。',
    ],
    workingMethod: [
      '读取真实的媒体观察或外部回执，确认检查对象。',
      '对照创作要求、连续性标准和提示词逐项检查。',
      '每条发现都附上证据：帧、时间点或画面区域。',
      '给出保留、淘汰或复核的建议，由用户决定。',
    ],
    qualityChecks: ['每条发现都有证据。', '没有观察到的部分已标为无法核实。', '建议与发现一一对应。', '没有把建议写成已经完成的修改。'],
    limits: ['不检查剧本或文字分镜。', '不自动发起付费重试。', '检查结论不替代用户的最终决定。'],
  },
];
