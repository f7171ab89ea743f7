// The prompt builder's tag catalogue: three domains of five categories each,
// in the order they are shown and assembled. A tag row is "id|中文|English";
// the Chinese text is the chip's label and the Chinese prompt's word.
import type { CatalogueTag } from './assembly';
import type { PromptDomain } from './promptBuilderStore';

export interface TagSubcategory {
  id: string;
  labelKey: string;
  tags: CatalogueTag[];
}

export interface TagCategory {
  id: string;
  labelKey: string;
  labelEn: string;
  order: number;
  isAdvanced: false;
  /** Informative only; the panel does not enforce it. */
  maxSelections: 0 | 1 | 2;
  needsPrefix?: boolean;
  color?: string;
  subcategories?: TagSubcategory[];
  tags?: CatalogueTag[];
}

const rows = (text: string): CatalogueTag[] =>
  text
    .split(';')
    .map((row) => row.trim())
    .filter(Boolean)
    .map((row) => {
      const [id, label, en] = row.split('|').map((part) => part.trim());
      return { id: id!, label: label!, en: en! };
    });

const sub = (id: string, labelKey: string, text: string): TagSubcategory => ({ id, labelKey, tags: rows(text) });

const purpose: TagCategory = {
  id: 'purpose', labelKey: 'promptBuilder.category.purpose', labelEn: 'Purpose', order: 1, isAdvanced: false, maxSelections: 1, color: '#6366f1',
  subcategories: [
    sub('knowledge', 'promptBuilder.subcategory.knowledge', 'infographic|信息图|infographic'),
    sub('presentation', 'promptBuilder.subcategory.presentation', 'ppt-slide|PPT 页面|presentation slide; landing-page|落地页|landing page'),
    sub('ecommerce', 'promptBuilder.subcategory.ecommerce', 'product-main|商品主图|product hero image; ecommerce-image|电商详情图|e-commerce detail image; banner|横幅广告|banner'),
    sub('marketing', 'promptBuilder.subcategory.marketing', 'poster|海报|poster; social-post|社交媒体配图|social media post; video-cover|视频封面|video cover'),
    sub('brand', 'promptBuilder.subcategory.brand', 'logo|标志|logo; icon|图标|icon; business-card|名片|business card'),
    sub('illustration', 'promptBuilder.subcategory.illustration', 'illustration|插画|illustration; character-design|角色设计|character design'),
  ],
};

const composition: TagCategory = {
  id: 'composition', labelKey: 'promptBuilder.category.composition', labelEn: 'Composition', order: 3, isAdvanced: false, maxSelections: 1, needsPrefix: false, color: '#06b6d4',
  subcategories: [
    sub('flow', 'promptBuilder.subcategory.flow', `vertical-timeline|竖向时间轴|vertical timeline; winding-path|蜿蜒路径|winding path; staircase-progress|阶梯递进|staircase progression;
      waterfall-flow|瀑布流|waterfall flow layout; vertical-cards|竖排卡片|vertical cards; vertical-mainline|纵向主线|vertical main line; nodes-both-sides|两侧节点|nodes on both sides;
      s-curve|S 形曲线|S-curve; snake-path|蛇形路径|snake path; staircase|阶梯|staircase; bottom-left-top-right|左下到右上|bottom-left to top-right flow;
      arrow-connected|箭头连接|arrow-connected steps; vertical-card-stack|竖向卡片堆叠|vertical card stack`),
    sub('hierarchy', 'promptBuilder.subcategory.hierarchy', `upright-pyramid|正金字塔|upright pyramid; inverted-pyramid|倒金字塔|inverted pyramid; iceberg-model|冰山模型|iceberg model;
      tree-structure|树状结构|tree structure; root-structure|根系结构|root structure; wide-bottom|下宽上窄|wide at the bottom; wide-top|上宽下窄|wide at the top;
      water-surface-layers|水面分层|layers above and below the water; trunk-branches|主干分枝|trunk and branches; deep-roots|深根|deep roots`),
    sub('radial', 'promptBuilder.subcategory.radial', `center-radiate|中心放射|radiating from the centre; concentric-circles|同心圆|concentric circles; cycle-loop|循环闭环|cycle loop;
      petal-surround|花瓣环绕|petals around a core; sun-radiate|太阳放射|sunburst; core-surround|核心环绕|core with surrounding items; multi-concentric|多层同心|multi-layer concentric rings;
      circular-arrows|环形箭头|circular arrows; flower-petals|花瓣|flower petals; outward-rays|向外射线|outward rays`),
    sub('contrast', 'promptBuilder.subcategory.contrast', `top-bottom-compare|上下对比|top and bottom comparison; left-right-compare|左右对比|side-by-side comparison; vertical-columns|竖向分栏|vertical columns;
      card-stack-vertical|卡片纵向堆叠|vertically stacked cards; dual-waterfall|双列瀑布|two-column waterfall; horizontal-split|水平分割|horizontal split; vertical-split|垂直分割|vertical split;
      multi-horizontal|多段横向|multiple horizontal bands; card-pile|卡片堆|pile of cards; staggered-columns|错落分栏|staggered columns`),
    sub('container', 'promptBuilder.subcategory.container', `vertical-notebook|竖版笔记本|vertical notebook; scroll-unfurl|卷轴展开|unfurling scroll; sticky-wall|便签墙|wall of sticky notes;
      phone-screen|手机屏幕|phone screen; bookmark-tag|书签标签|bookmark tabs; notebook-page|笔记本内页|notebook page; scroll-top-down|自上而下卷轴|top-down scroll;
      sticky-note-surface|便签纸面|sticky note surface; phone-frame|手机边框|phone frame; vertical-bookmarks|竖排书签|vertical bookmarks`),
    sub('path', 'promptBuilder.subcategory.path', `mountain-climb|登山路线|mountain climb route; river-converge|河流汇聚|rivers converging; subway-map|地铁线路图|subway map;
      game-level-map|游戏关卡图|game level map; growth-tree|成长树|growth tree; mountain-camps|山间营地|camps along a mountain; streams-converge|溪流汇合|streams merging;
      mainline-stations|主线站点|stations on a main line; start-end-levels|起点终点关卡|levels from start to finish; tree-grow-up|向上生长的树|tree growing upward`),
    sub('classic', 'promptBuilder.subcategory.classic', `center-focus|中心聚焦|centred focus; diagonal-split|对角分割|diagonal split; frame-composition|框架构图|frame within a frame;
      rule-of-thirds|三分法构图|rule of thirds; whitespace-minimal|留白极简|minimal with white space; repeat-array|重复阵列|repeated array; big-text-poster|大字报|big-type poster;
      triangle-composition|三角构图|triangular composition; cross-composition|十字构图|cross composition; visual-center-whitespace|视觉中心留白|white space around the visual centre;
      diagonal-zones|对角分区|diagonal zones; foreground-frame|前景框|foreground framing; nine-grid|九宫格|nine-grid layout; large-whitespace|大面积留白|large white space;
      element-repeat|元素重复|repeated elements; huge-title|超大标题|huge title; triangle-layout|三角布局|triangle layout; cross-focal|十字焦点|cross-shaped focal point;
      grid-system|网格系统|grid system; golden-ratio|黄金比例|golden ratio; asymmetric-balance|非对称平衡|asymmetric balance; radial-symmetry|放射对称|radial symmetry`),
    sub('creative', 'promptBuilder.subcategory.creative', `bento-grid|便当网格|bento grid; bento-box|便当盒布局|bento box layout; fullscreen-immersive|全屏沉浸|full-bleed immersive;
      collage-breakout|拼贴破框|collage breaking out of the frame; mixed-cards|混合卡片|mixed cards; break-boundary|打破边界|breaking the boundary;
      subject-breakout|主体出框|subject breaking out of the frame; boundless|无边界|boundless`),
  ],
};

const visualStyle: TagCategory = {
  id: 'visualStyle', labelKey: 'promptBuilder.category.visualStyle', labelEn: 'Visual Style', order: 4, isAdvanced: false, maxSelections: 1, color: '#a855f7',
  subcategories: [
    sub('chinese-traditional', 'promptBuilder.subcategory.chineseTraditional', `dunhuang-rock|敦煌壁画|Dunhuang mural; ink-wash|水墨|ink wash painting; blue-green-landscape|青绿山水|blue-green landscape painting;
      song-elegance|宋式雅致|Song dynasty elegance; palace-imperial|宫廷华贵|imperial palace splendour; gongbi-light|淡彩工笔|light gongbi painting; paper-cut|剪纸|paper cutting;
      woodblock-newyear|木版年画|woodblock New Year print; baimiao-line|白描|baimiao line drawing; qianjiang-landscape|浅绛山水|light ochre landscape;
      blue-white-porcelain|青花瓷|blue and white porcelain; calligraphy-seal|书法印章|calligraphy and seal; jiangnan-garden|江南园林|Jiangnan garden`),
    sub('trendy-fresh', 'promptBuilder.subcategory.trendyFresh', `salt-cool|盐系清冷|cool salty aesthetic; japanese-salt|日系盐系|Japanese salty style; korean-ins|韩系 ins 风|Korean Instagram style;
      nordic-minimal|北欧极简|Nordic minimalism; morandi-gentle|莫兰迪柔和|gentle Morandi palette; watercolor-hand|手绘水彩|hand-painted watercolour; pure-white|纯白|pure white;
      low-sat-soft|低饱和柔光|soft low saturation; clean-bright|干净明亮|clean and bright`),
    sub('texture-effect', 'promptBuilder.subcategory.textureEffect', `apple-minimal|苹果风极简|sleek tech minimalism; frosted-glass|磨砂玻璃|frosted glass; soft-gradient|柔和渐变|soft gradient;
      low-poly|低多边形|low poly; acrylic-clear|亚克力透明|clear acrylic; felt-texture|毛毡质感|felt texture; clay-3d|3D 黏土|3D clay; realistic-skeuomorph|写实拟物|realistic skeuomorphism;
      miniature-model|微缩模型|miniature model; isometric|等距视角|isometric; c4d-render|C4D 渲染|C4D render; embroidery-knit|刺绣针织|embroidery and knit;
      korean-semiThick|韩式半厚涂|Korean semi-impasto painting; claymation-stopMotion|黏土定格动画|claymation stop motion; frameByFrame|逐帧手绘|frame-by-frame hand drawing;
      paperCut-collage|剪纸拼贴|paper-cut collage`),
    sub('classic-art', 'promptBuilder.subcategory.classicArt', `acid-design|酸性设计|acid graphics; american-retro|美式复古|American retro; dark-luxury|暗黑奢华|dark luxury; flat-minimal|扁平极简|flat minimalism;
      memphis|孟菲斯|Memphis design; pop-art|波普艺术|pop art; bauhaus|包豪斯|Bauhaus; baroque|巴洛克|Baroque; rococo|洛可可|Rococo; classical-oil|古典油画|classical oil painting`),
    sub('retro-gaming', 'promptBuilder.subcategory.retroGaming', `y2k|千禧风|Y2K; hongkong-retro|港风复古|retro Hong Kong film look; japanese-manga|日式漫画|Japanese manga; american-comic|美式漫画|American comic;
      cyberpunk|赛博朋克|cyberpunk; vaporwave|蒸汽波|vaporwave; 8bit-pixel|8 位像素|8-bit pixel art; glitch-art|故障艺术|glitch art; 80s-vhs|80 年代录像带|1980s VHS;
      vhs-quality|录像带画质|VHS quality; 8mm-film|8 毫米胶片|8mm film; 16mm-film|16 毫米胶片|16mm film; super8-retro|超 8 复古|Super 8 retro; y2k-dv|千禧 DV|Y2K camcorder`),
    sub('handdrawn-record', 'promptBuilder.subcategory.handdrawnRecord', `doodle|涂鸦|doodle; journal-collage|手账拼贴|journal collage; chalkboard|黑板画|chalkboard drawing; ballpoint-sketch|圆珠笔速写|ballpoint sketch;
      ink-quick-sketch|钢笔速写|quick ink sketch; magazine-cutout|杂志剪贴|magazine cut-out; pen-ink|钢笔淡彩|pen and ink; pencil-sketch|铅笔素描|pencil sketch; charcoal-sketch|炭笔速写|charcoal sketch`),
    sub('healing-life', 'promptBuilder.subcategory.healingLife', `zen-chinese|新中式禅意|modern Chinese zen; cornell-notes|康奈尔笔记|Cornell notes; urban-camping|城市露营|urban camping;
      industrial-tech|工业科技|industrial tech; republican-retro|民国复古|Republic-era retro; diffuse-dreamcore|弥散梦核|diffuse dreamcore`),
    sub('avantgarde-art', 'promptBuilder.subcategory.avantgardeArt', `grotesque-surreal|怪诞超现实|grotesque surrealism; dreamy-composite|梦幻合成|dreamy composite; surrealism|超现实主义|surrealism;
      diffuse-light|弥散光|diffuse light; classic-oil-art|经典油画艺术|classic oil painting art; pencil-drawing|铅笔画|pencil drawing; charcoal-drawing|炭笔画|charcoal drawing`),
    sub('cinematic', 'promptBuilder.imageSubcategory.cinematic', `vs-cine-filmGrain|胶片颗粒|film grain; vs-cine-anamorphic|变形宽银幕|anamorphic widescreen; vs-cine-softGlow|柔光晕|soft glow;
      vs-cine-vignette|暗角|vignette; vs-cine-hdr|高动态范围|HDR; vs-cine-blueHour|蓝调时刻|blue hour; vs-cine-goldenHour|黄金时刻|golden hour; vs-cine-bokeh|焦外光斑|bokeh`),
    sub('anime-style', 'promptBuilder.imageSubcategory.animeStyle', `vs-anime-jpFilm|日式动画电影|Japanese anime film; vs-anime-ghibli|吉卜力风|Ghibli style; vs-anime-us3d|美式 3D 动画|American 3D animation;
      vs-anime-pixar|皮克斯风|Pixar style; vs-anime-cn3d|国风 3D 动画|Chinese 3D animation`),
    sub('vfx', 'promptBuilder.imageSubcategory.vfx', `vs-vfx-hologram|全息投影|hologram; vs-vfx-glitchArt|故障特效|glitch effect; vs-vfx-lightPaint|光绘|light painting; vs-vfx-particleFlow|粒子流|particle flow;
      vs-vfx-timelapse|延时摄影|time-lapse; vs-vfx-slowmo|慢动作|slow motion; vs-vfx-fastmo|快动作|fast motion; vs-vfx-clone|分身|clone effect`),
    sub('motion-graphic', 'promptBuilder.imageSubcategory.motionGraphic', 'vs-motion-flat|扁平动态图形|flat motion graphics; vs-motion-isometric|等距动态图形|isometric motion graphics; vs-motion-techLine|科技线条|tech line art'),
    sub('special-texture', 'promptBuilder.imageSubcategory.specialTexture', `vs-special-infrared|红外摄影|infrared photography; vs-special-nightVision|夜视|night vision; vs-special-negative|负片|negative film;
      vs-special-xray|X 光|X-ray; vs-special-splitScreen|分屏|split screen; vs-special-kaleidoscope|万花筒|kaleidoscope; vs-special-mirror|镜像|mirror image; vs-special-strobe|频闪|strobe`),
  ],
};

const typography: TagCategory = {
  id: 'typography', labelKey: 'promptBuilder.subcategory.fontStyle', labelEn: 'Font Style', order: 4, isAdvanced: false, maxSelections: 2, color: '#10b981',
  tags: rows(`serif|衬线体|serif typeface; sans-serif|无衬线体|sans-serif typeface; monospace|等宽字体|monospace typeface; handwriting|手写体|handwritten lettering;
    calligraphy|书法字|calligraphy; round-font|圆体|rounded typeface; gothic-font|哥特体|gothic blackletter; song-font|宋体|Song typeface; shoujin-font|瘦金体|slender gold calligraphy;
    lishu-font|隶书|clerical script; zhuan-font|篆书|seal script; decorative-font|装饰字体|decorative typeface; fraktur-font|尖角体|Fraktur; pixel-font|像素字体|pixel font;
    hollow-font|空心字|hollow letters; outline-font|描边字|outlined letters`),
};

const lightPerspective: TagCategory = {
  id: 'lightPerspective', labelKey: 'promptBuilder.category.lightPerspective', labelEn: 'Light & Perspective', order: 5, isAdvanced: false, maxSelections: 2, color: '#f97316',
  subcategories: [
    sub('lightDirection', 'promptBuilder.subcategory.lightDirection', `top-light|顶光|top light; side-light|侧光|side light; backlight|逆光|backlight; bottom-light|底光|light from below;
      rembrandt-light|伦勃朗光|Rembrandt lighting; butterfly-light|蝴蝶光|butterfly lighting; ring-light|环形光|ring light; soft-diffuse|柔和漫射|soft diffused light;
      hard-direct|硬直射光|hard direct light; window-light|窗光|window light`),
    sub('lightQuality', 'promptBuilder.subcategory.lightQuality', `soft-light|柔光|soft light; hard-light|硬光|hard light; diffuse-reflect|漫反射|diffuse reflection; high-contrast|高对比|high contrast;
      low-contrast|低对比|low contrast; airy-beam|空气光束|airy light beams; tyndall|丁达尔效应|Tyndall effect; bokeh-flare|光斑眩光|bokeh and flare; light-leak|漏光|light leak`),
    sub('shadowHandling', 'promptBuilder.subcategory.shadowHandling', `long-shadow|长投影|long shadow; contact-shadow|接触阴影|contact shadow; soft-shadow|柔和阴影|soft shadow; hard-shadow|硬阴影|hard shadow;
      dual-shadow|双重阴影|double shadow; colored-shadow|彩色阴影|coloured shadow; no-shadow|无阴影|no shadow`),
    sub('shotSize', 'promptBuilder.imageSubcategory.shotSize', `img-ps-extremeWide|大远景|extreme wide shot; img-ps-wide|远景|wide shot; img-ps-medium|中景|medium shot; img-ps-mediumClose|中近景|medium close-up;
      img-ps-closeUp|近景特写|close-up; img-ps-extremeClose|大特写|extreme close-up`),
    sub('angleAndLens', 'promptBuilder.imageSubcategory.angleAndLens', `eye-level|平视|eye level; high-angle|俯拍|high angle; low-angle|仰拍|low angle; birds-eye|鸟瞰|bird's-eye view; worms-eye|虫视|worm's-eye view;
      one-point|一点透视|one-point perspective; two-point|两点透视|two-point perspective; three-point|三点透视|three-point perspective; isometric|等距视角|isometric;
      fisheye|鱼眼|fisheye lens; wide-angle-distort|广角畸变|wide-angle distortion; img-ps-pov|主观视角|point of view; img-ps-overShoulder|过肩|over the shoulder;
      img-ps-peeping|偷窥视角|peeping view; img-ps-telephoto|长焦|telephoto; img-ps-shallowDof|浅景深|shallow depth of field; img-ps-blurBg|背景虚化|blurred background;
      img-ps-deepDof|深景深|deep depth of field; img-ps-tiltShift|移轴|tilt-shift`),
  ],
};

const videoVisualStyle: TagCategory = {
  id: 'video-visualStyle', labelKey: 'promptBuilder.videoCategory.visualStyle', labelEn: 'Visual Style', order: 2, isAdvanced: false, maxSelections: 2, color: '#a855f7',
  subcategories: [
    sub('v-vs-modern', 'promptBuilder.videoSubcategory.modern', `v-vs-clean|干净通透|clean and airy; v-vs-japanese|日系清新|fresh Japanese look; v-vs-korean|韩系质感|Korean drama look;
      v-vs-minimal|极简|minimalist; v-vs-naturalLight|自然光|natural light; v-vs-highkey|高调明亮|high-key bright`),
    sub('v-vs-cinematic', 'promptBuilder.videoSubcategory.cinematic', `v-vs-filmGrain|胶片颗粒|film grain; v-vs-anamorphic|变形宽银幕|anamorphic widescreen; v-vs-softGlow|柔光晕|soft glow; v-vs-vignette|暗角|vignette;
      v-vs-hdr|高动态范围|HDR; v-vs-blueHour|蓝调时刻|blue hour; v-vs-goldenHour|黄金时刻|golden hour; v-vs-bokeh|焦外光斑|bokeh`),
    sub('v-vs-realistic', 'promptBuilder.videoSubcategory.realistic', `v-vs-naturalDoc|自然纪实|natural documentary; v-vs-cineRealism|电影写实|cinematic realism; v-vs-lowSat|低饱和|low saturation;
      v-vs-handheld|手持纪实|handheld documentary feel; v-vs-docTexture|纪录片质感|documentary texture`),
    sub('v-vs-stylized', 'promptBuilder.videoSubcategory.stylized', `v-vs-cyberpunk|赛博朋克|cyberpunk; v-vs-rainyCity|雨夜都市|rainy night city; v-vs-dunhuang|敦煌|Dunhuang style; v-vs-inkWash|水墨|ink wash;
      v-vs-greenLandscape|青绿山水|blue-green landscape; v-vs-republicRetro|民国复古|Republic-era retro; v-vs-darkLuxury|暗黑奢华|dark luxury`),
    sub('v-vs-anime', 'promptBuilder.videoSubcategory.anime', `v-vs-jpAnimeFilm|日式动画电影|Japanese anime film; v-vs-ghibli|吉卜力风|Ghibli style; v-vs-us3d|美式 3D 动画|American 3D animation;
      v-vs-pixar|皮克斯风|Pixar style; v-vs-cn3d|国风 3D 动画|Chinese 3D animation; v-vs-jpHealing|日系治愈|healing Japanese anime; v-vs-usHotBlood|美式热血|American action cartoon;
      v-vs-8bit|8 位像素|8-bit pixel`),
    sub('v-vs-art', 'promptBuilder.videoSubcategory.art', `v-vs-watercolor|水彩|watercolour; v-vs-inkSketch|墨线速写|ink sketch; v-vs-inkPen|钢笔画|pen drawing; v-vs-doodle|涂鸦|doodle;
      v-vs-gongbi|工笔|gongbi painting; v-vs-lineArt|线稿|line art; v-vs-popArt|波普艺术|pop art`),
    sub('v-vs-cute', 'promptBuilder.videoSubcategory.cute', 'v-vs-clay|黏土|clay; v-vs-felt|毛毡|felt; v-vs-embroidery|刺绣|embroidery; v-vs-semiThick|半厚涂|semi-impasto'),
    sub('v-vs-retro', 'promptBuilder.videoSubcategory.retroMedia', `v-vs-80sVhs|80 年代录像带|1980s VHS; v-vs-vhs|录像带画质|VHS quality; v-vs-8mm|8 毫米胶片|8mm film; v-vs-16mm|16 毫米胶片|16mm film;
      v-vs-super8|超 8 复古|Super 8 retro; v-vs-y2kDv|千禧 DV|Y2K camcorder; v-vs-vaporwave|蒸汽波|vaporwave; v-vs-glitch|故障|glitch`),
    sub('v-vs-vfx', 'promptBuilder.videoSubcategory.vfx', `v-vs-hologram|全息投影|hologram; v-vs-glitchArt|故障特效|glitch effect; v-vs-lightPaint|光绘|light painting; v-vs-particleFlow|粒子流|particle flow;
      v-vs-timelapse|延时摄影|time-lapse; v-vs-slowmo|慢动作|slow motion; v-vs-fastmo|快动作|fast motion; v-vs-clone|分身|clone effect`),
    sub('v-vs-motion', 'promptBuilder.videoSubcategory.motionGraphic', `v-vs-flat|扁平动画|flat animation; v-vs-isometric|等距动画|isometric animation; v-vs-3dRender|三维渲染|3D render; v-vs-claymation|黏土动画|claymation;
      v-vs-frameByFrame|逐帧动画|frame-by-frame animation; v-vs-collage|拼贴动画|collage animation; v-vs-feltTexture|毛毡动画|felt animation; v-vs-lowPoly|低多边形|low poly;
      v-vs-techLine|科技线条|tech line art`),
    sub('v-vs-special', 'promptBuilder.videoSubcategory.specialTexture', `v-vs-infrared|红外摄影|infrared; v-vs-nightVision|夜视|night vision; v-vs-negative|负片|negative film; v-vs-xray|X 光|X-ray;
      v-vs-splitScreen|分屏|split screen; v-vs-kaleidoscope|万花筒|kaleidoscope; v-vs-mirror|镜像|mirror image; v-vs-strobe|频闪|strobe`),
  ],
};

const videoDirector: TagCategory = {
  id: 'video-director', labelKey: 'promptBuilder.videoCategory.director', labelEn: 'Director / Painter Style', order: 3, isAdvanced: false, maxSelections: 2, color: '#6366f1',
  subcategories: [
    sub('v-dir-film', 'promptBuilder.videoSubcategory.filmDirector', `v-dir-wongKarWai|王家卫风格|in the style of Wong Kar-wai; v-dir-wesAnderson|韦斯·安德森风格|in the style of Wes Anderson;
      v-dir-nolan|诺兰风格|in the style of Christopher Nolan; v-dir-kubrick|库布里克风格|in the style of Stanley Kubrick; v-dir-tarantino|昆汀风格|in the style of Quentin Tarantino;
      v-dir-fincher|大卫·芬奇风格|in the style of David Fincher; v-dir-villeneuve|维伦纽瓦风格|in the style of Denis Villeneuve; v-dir-ridleyScott|雷德利·斯科特风格|in the style of Ridley Scott;
      v-dir-kurosawa|黑泽明风格|in the style of Akira Kurosawa; v-dir-zhangYimou|张艺谋风格|in the style of Zhang Yimou; v-dir-burton|蒂姆·伯顿风格|in the style of Tim Burton;
      v-dir-hitchcock|希区柯克风格|in the style of Alfred Hitchcock; v-dir-tarkovsky|塔可夫斯基风格|in the style of Andrei Tarkovsky; v-dir-malick|马力克风格|in the style of Terrence Malick;
      v-dir-parkChanwook|朴赞郁风格|in the style of Park Chan-wook`),
    sub('v-dir-animation', 'promptBuilder.videoSubcategory.animationStudio', `v-dir-ghibli|吉卜力工作室|Studio Ghibli style; v-dir-pixar|皮克斯|Pixar style; v-dir-disney|迪士尼|Disney style;
      v-dir-dreamworks|梦工厂|DreamWorks style; v-dir-kyoani|京都动画|Kyoto Animation style; v-dir-trigger|扳机社|Studio Trigger style; v-dir-blizzard|暴雪动画|Blizzard cinematic style;
      v-dir-lol|英雄联盟动画|League of Legends cinematic style; v-dir-genshin|原神动画|Genshin Impact animation style`),
    sub('v-dir-painter', 'promptBuilder.videoSubcategory.painterStyle', `v-dir-bauhaus|包豪斯|Bauhaus; v-dir-ukiyoe|浮世绘|ukiyo-e; v-dir-rococo|洛可可|Rococo; v-dir-baroque|巴洛克|Baroque;
      v-dir-impressionism|印象派|Impressionism; v-dir-expressionism|表现主义|Expressionism; v-dir-surrealism|超现实主义|Surrealism; v-dir-vanGogh|梵高风格|in the style of Vincent van Gogh;
      v-dir-monet|莫奈风格|in the style of Claude Monet; v-dir-klimt|克里姆特风格|in the style of Gustav Klimt; v-dir-picasso|毕加索风格|in the style of Pablo Picasso;
      v-dir-dali|达利风格|in the style of Salvador Dalí; v-dir-hopper|霍珀风格|in the style of Edward Hopper; v-dir-rembrandt|伦勃朗风格|in the style of Rembrandt;
      v-dir-vermeer|维米尔风格|in the style of Johannes Vermeer; v-dir-mucha|穆夏风格|in the style of Alphonse Mucha; v-dir-turner|透纳风格|in the style of J. M. W. Turner;
      v-dir-magritte|马格利特风格|in the style of René Magritte`),
  ],
};

const videoCameraMovement: TagCategory = {
  id: 'video-cameraMovement', labelKey: 'promptBuilder.videoCategory.cameraMovement', labelEn: 'Camera Movement', order: 4, isAdvanced: false, maxSelections: 2, needsPrefix: false, color: '#06b6d4',
  tags: rows(`v-cm-pushIn|推镜头|push in; v-cm-pullOut|拉镜头|pull out; v-cm-pan|摇镜头|pan; v-cm-tilt|俯仰摇|tilt; v-cm-tracking|跟拍|tracking shot; v-cm-crane|升降镜头|crane shot;
    v-cm-orbit|环绕运镜|orbit shot; v-cm-dolly|移动轨道|dolly shot; v-cm-handheld|手持运镜|handheld camera; v-cm-steady|稳定器运镜|steadicam shot; v-cm-trackSide|侧向跟移|side tracking;
    v-cm-jibUp|摇臂上升|jib up; v-cm-whipPan|甩镜头|whip pan; v-cm-slowPush|缓推|slow push in; v-cm-dollyZoom|希区柯克变焦|dolly zoom; v-cm-impactPush|冲击推进|impact push in;
    v-cm-eyeTrack|视线跟随|eye-line tracking; v-cm-snap|快速切焦|snap zoom`),
};

const videoAngleShot: TagCategory = {
  id: 'video-angleShot', labelKey: 'promptBuilder.videoCategory.perspective', labelEn: 'Angle & Shot', order: 5, isAdvanced: false, maxSelections: 2, needsPrefix: false,
  subcategories: [
    sub('v-as-shotSize', 'promptBuilder.videoSubcategory.shotSize', `v-ps-extremeWide|大远景|extreme wide shot; v-ps-wide|远景|wide shot; v-ps-medium|中景|medium shot; v-ps-mediumClose|中近景|medium close-up;
      v-ps-closeUp|近景特写|close-up; v-ps-extremeClose|大特写|extreme close-up`),
    sub('v-as-cameraAngle', 'promptBuilder.videoSubcategory.cameraAngle', `v-ps-lowAngle|仰拍|low angle; v-ps-highAngle|俯拍|high angle; v-ps-birdEye|鸟瞰|bird's-eye view; v-ps-pov|主观视角|point of view;
      v-ps-overShoulder|过肩|over the shoulder; v-ps-peeping|偷窥视角|peeping view; eye-level|平视|eye level; worms-eye|虫视|worm's-eye view; one-point|一点透视|one-point perspective;
      two-point|两点透视|two-point perspective; three-point|三点透视|three-point perspective; isometric|等距视角|isometric`),
    sub('v-as-lensEffect', 'promptBuilder.videoSubcategory.lensEffect', `v-ps-fisheye|鱼眼镜头|fisheye lens; v-ps-wideAngle|广角镜头|wide-angle lens; v-ps-telephoto|长焦|telephoto; v-ps-shallowDof|浅景深|shallow depth of field;
      v-ps-blurBg|背景虚化|blurred background; v-ps-deepDof|深景深|deep depth of field; v-ps-tiltShift|移轴|tilt-shift; fisheye|鱼眼|fisheye; wide-angle-distort|广角畸变|wide-angle distortion`),
  ],
};

const videoTransition: TagCategory = {
  id: 'video-transition', labelKey: 'promptBuilder.videoCategory.transition', labelEn: 'Transitions', order: 5, isAdvanced: false, maxSelections: 0, needsPrefix: false, color: '#f59e0b',
  subcategories: [
    sub('v-tr-optical', 'promptBuilder.videoSubcategory.optical', `v-tr-fade|淡入淡出|fade; v-tr-dissolve|叠化|dissolve; v-tr-flashWhite|闪白|flash to white; v-tr-flashBlack|闪黑|flash to black;
      v-tr-blur|模糊转场|blur transition; v-tr-flare|光晕转场|lens flare transition; v-tr-occlude|遮挡转场|occlusion transition; v-tr-whip|甩镜转场|whip transition`),
    sub('v-tr-shape', 'promptBuilder.videoSubcategory.shape', `v-tr-matchShape|形状匹配|match cut on shape; v-tr-mask|遮罩转场|mask transition; v-tr-page|翻页|page turn; v-tr-spin|旋转转场|spin transition;
      v-tr-zoom|缩放转场|zoom transition; v-tr-slide|滑动转场|slide transition; v-tr-dissolvePixel|像素溶解|pixel dissolve`),
    sub('v-tr-glitch', 'promptBuilder.videoSubcategory.glitch', `v-tr-signal|信号干扰|signal interference; v-tr-pixelFlip|像素翻转|pixel flip; v-tr-chromaSplit|色彩分离|chromatic split;
      v-tr-jitter|抖动|jitter; v-tr-wave|波纹|wave distortion; v-tr-dataStream|数据流|data stream`),
  ],
};

const audioGenre: TagCategory = {
  id: 'audio-genre', labelKey: 'promptBuilder.audioCategory.genre', labelEn: 'Genre / Style', order: 4, isAdvanced: false, maxSelections: 2, color: '#06b6d4',
  subcategories: [
    sub('a-gr-pop', 'promptBuilder.audioSubcategory.pop', `a-gr-popMain|流行|pop; a-gr-folk|民谣|folk; a-gr-rock|摇滚|rock; a-gr-rnb|节奏布鲁斯|R&B; a-gr-hiphop|嘻哈|hip hop;
      a-gr-electronic|电子|electronic; a-gr-dance|舞曲|dance; a-gr-jazz|爵士|jazz; a-gr-soul|灵魂乐|soul; a-gr-funk|放克|funk`),
    sub('a-gr-indie', 'promptBuilder.audioSubcategory.indie', `a-gr-indiePop|独立流行|indie pop; a-gr-indieRock|独立摇滚|indie rock; a-gr-lofi|低保真|lo-fi; a-gr-bedroom|卧室流行|bedroom pop;
      a-gr-shoegaze|自赏|shoegaze; a-gr-postRock|后摇|post-rock; a-gr-dreamPop|梦幻流行|dream pop; a-gr-coldWave|冷潮|cold wave`),
    sub('a-gr-edm', 'promptBuilder.audioSubcategory.edm', `a-gr-synthwave|合成器浪潮|synthwave; a-gr-house|浩室|house; a-gr-techno|科技舞曲|techno; a-gr-dubstep|回响贝斯|dubstep;
      a-gr-dnb|鼓打贝斯|drum and bass; a-gr-futureBass|未来贝斯|future bass; a-gr-downtempo|慢拍|downtempo; a-gr-ambientElec|氛围电子|ambient electronic; a-gr-chiptune|芯片音乐|chiptune;
      a-gr-vaporwave|蒸汽波|vaporwave; a-gr-lofiElec|低保真电子|lo-fi electronic; a-gr-cyberpunk|赛博朋克|cyberpunk`),
    sub('a-gr-world', 'promptBuilder.audioSubcategory.world', `a-gr-chinese|中国风|Chinese traditional; a-gr-japanese|日本风|Japanese traditional; a-gr-celtic|凯尔特|Celtic; a-gr-indian|印度风|Indian;
      a-gr-middleEast|中东风|Middle Eastern; a-gr-latin|拉丁|Latin; a-gr-african|非洲风|African; a-gr-mongolian|蒙古风|Mongolian; a-gr-tibetan|藏地风|Tibetan; a-gr-nordic|北欧民谣|Nordic folk`),
    sub('a-gr-classical', 'promptBuilder.audioSubcategory.classical', `a-gr-classicism|古典主义|Classical era; a-gr-romanticism|浪漫主义|Romantic era; a-gr-baroque|巴洛克|Baroque; a-gr-impressionism|印象派|Impressionist;
      a-gr-minimalism|极简主义|minimalism; a-gr-symphony|交响乐|symphonic; a-gr-chamber|室内乐|chamber music; a-gr-opera|歌剧|opera`),
    sub('a-gr-filmGame', 'promptBuilder.audioSubcategory.filmGame', `a-gr-epicOrch|史诗管弦|epic orchestral; a-gr-action|动作配乐|action score; a-gr-mysteryBgm|悬疑配乐|mystery score; a-gr-horrorBgm|恐怖配乐|horror score;
      a-gr-scifi|科幻配乐|sci-fi score; a-gr-fantasy|奇幻配乐|fantasy score; a-gr-warmBgm|温情配乐|warm heartfelt score; a-gr-wuxia|武侠|wuxia; a-gr-pixel|像素游戏|pixel game music;
      a-gr-8bit|8 位|8-bit; a-gr-openWorld|开放世界|open-world game score`),
  ],
};

const audioInstrument: TagCategory = {
  id: 'audio-instrument', labelKey: 'promptBuilder.audioCategory.instrument', labelEn: 'Instrument / Timbre', order: 5, isAdvanced: false, maxSelections: 0, needsPrefix: false, color: '#f59e0b',
  subcategories: [
    sub('a-inst-keyboard', 'promptBuilder.audioSubcategory.keyboard', 'a-inst-piano|钢琴|piano; a-inst-epiano|电钢琴|electric piano; a-inst-organ|管风琴|organ; a-inst-harpsichord|羽管键琴|harpsichord; a-inst-synth|合成器|synthesizer'),
    sub('a-inst-string', 'promptBuilder.audioSubcategory.strings', 'a-inst-violin|小提琴|violin; a-inst-viola|中提琴|viola; a-inst-cello|大提琴|cello; a-inst-bass|低音提琴|double bass; a-inst-harp|竖琴|harp'),
    sub('a-inst-guitar', 'promptBuilder.audioSubcategory.guitar', `a-inst-classicalGtr|古典吉他|classical guitar; a-inst-acousticGtr|木吉他|acoustic guitar; a-inst-electricGtr|电吉他|electric guitar;
      a-inst-bassGtr|贝斯|bass guitar; a-inst-ukulele|尤克里里|ukulele; a-inst-mandolin|曼陀林|mandolin`),
    sub('a-inst-wind', 'promptBuilder.audioSubcategory.wind', `a-inst-flute|长笛|flute; a-inst-clarinet|单簧管|clarinet; a-inst-oboe|双簧管|oboe; a-inst-sax|萨克斯|saxophone; a-inst-trumpet|小号|trumpet;
      a-inst-horn|圆号|French horn; a-inst-trombone|长号|trombone`),
    sub('a-inst-percussion', 'promptBuilder.audioSubcategory.percussion', `a-inst-drums|架子鼓|drum kit; a-inst-handDrum|手鼓|hand drum; a-inst-timpani|定音鼓|timpani; a-inst-marimba|马林巴|marimba;
      a-inst-glockenspiel|钟琴|glockenspiel; a-inst-handpan|手碟|handpan; a-inst-kalimba|卡林巴|kalimba`),
    sub('a-inst-folk', 'promptBuilder.audioSubcategory.folkInstrument', `a-inst-erhu|二胡|erhu; a-inst-pipa|琵琶|pipa; a-inst-guzheng|古筝|guzheng; a-inst-guqin|古琴|guqin; a-inst-dizi|笛子|dizi;
      a-inst-xiao|箫|xiao; a-inst-shakuhachi|尺八|shakuhachi; a-inst-shamisen|三味线|shamisen; a-inst-sitar|西塔琴|sitar`),
    sub('a-inst-vocal', 'promptBuilder.audioSubcategory.vocalInstrument', 'a-inst-humming|哼唱|humming; a-inst-chanting|吟唱|chanting; a-inst-wordless|无词人声|wordless vocals; a-inst-choir|合唱团|choir; a-inst-vocalSample|人声采样|vocal samples'),
    sub('a-inst-texture', 'promptBuilder.audioSubcategory.timbreTexture', `a-inst-warmT|温暖|warm tone; a-inst-brightT|明亮|bright tone; a-inst-darkT|暗沉|dark tone; a-inst-metallic|金属感|metallic;
      a-inst-woody|木质感|woody; a-inst-airy|空气感|airy; a-inst-grainy|颗粒感|grainy; a-inst-silky|丝滑|silky; a-inst-rough|粗糙|rough; a-inst-digital|数字感|digital;
      a-inst-analog|模拟感|analog; a-inst-crystal|水晶般|crystalline`),
  ],
};

const audioVocalRole: TagCategory = {
  id: 'audio-vocalRole', labelKey: 'promptBuilder.audioCategory.vocalRole', labelEn: 'Vocal Role', order: 6, isAdvanced: false, maxSelections: 0, color: '#ec4899',
  subcategories: [
    sub('a-vr-gender', 'promptBuilder.audioSubcategory.genderAge', `a-vr-male|男声|male vocal; a-vr-female|女声|female vocal; a-vr-child|童声|child vocal; a-vr-teen|少年音|teen vocal;
      a-vr-young|青年音|young adult vocal; a-vr-middle|中年音|middle-aged vocal; a-vr-elder|老年音|elderly vocal`),
    sub('a-vr-tone', 'promptBuilder.audioSubcategory.voiceTone', `a-vr-deep|低沉|deep; a-vr-clear|清亮|clear; a-vr-husky|沙哑|husky; a-vr-sweet|甜美|sweet; a-vr-gentle|温柔|gentle;
      a-vr-majestic|磅礴|majestic; a-vr-cold|清冷|cool and distant; a-vr-lazy|慵懒|lazy; a-vr-innocent|天真|innocent`),
    sub('a-vr-technique', 'promptBuilder.audioSubcategory.singingTechnique', `a-vr-breathy|气声|breathy; a-vr-falsetto|假声|falsetto; a-vr-chest|胸声|chest voice; a-vr-mixed|混声|mixed voice;
      a-vr-rapVocal|说唱|rap vocals; a-vr-chanting|吟诵|chanting; a-vr-shouting|嘶吼|shouting; a-vr-whisper|耳语|whisper; a-vr-cry|哭腔|crying tone; a-vr-vibrato|颤音|vibrato`),
  ],
};

const audioStructure: TagCategory = {
  id: 'audio-structure', labelKey: 'promptBuilder.audioCategory.structure', labelEn: 'Structure / Form', order: 4, isAdvanced: false, maxSelections: 0, needsPrefix: false, color: '#f97316',
  tags: rows(`a-st-verseForm|主歌段落|verse section; a-st-chorusForm|副歌段落|chorus section; a-st-bridge|桥段|bridge; a-st-prelude|前奏|intro; a-st-interlude|间奏|interlude;
    a-st-coda|尾奏|outro; a-st-vcAlternate|主副歌交替|verse and chorus alternating; a-st-strophic|分节歌|strophic form; a-st-binary|二段体|binary form`),
};

const audioProduction: TagCategory = {
  id: 'audio-production', labelKey: 'promptBuilder.audioCategory.production', labelEn: 'Sound Design / Mix', order: 7, isAdvanced: false, maxSelections: 0, color: '#a855f7',
  subcategories: [
    sub('a-pr-space', 'promptBuilder.audioSubcategory.space', 'a-pr-dry|干声（无混响）|dry, no reverb; a-pr-smallRoom|小房间|small room; a-pr-hall|音乐厅|concert hall; a-pr-church|教堂|church; a-pr-cave|洞穴|cave; a-pr-infinite|无限空间|infinite space'),
    sub('a-pr-freq', 'promptBuilder.audioSubcategory.frequency', `a-pr-warmFreq|温暖频段|warm frequencies; a-pr-brightFreq|明亮频段|bright frequencies; a-pr-darkFreq|暗沉频段|dark frequencies;
      a-pr-phone|电话音质|telephone sound; a-pr-radio|收音机音质|radio sound; a-pr-gramophone|留声机|gramophone; a-pr-lofiFreq|低保真音质|lo-fi sound; a-pr-hifi|高保真|hi-fi`),
    sub('a-pr-fx', 'promptBuilder.audioSubcategory.audioFx', `a-pr-delay|延迟|delay; a-pr-echo|回声|echo; a-pr-chorus|合唱效果|chorus effect; a-pr-flanger|镶边|flanger; a-pr-tremolo|颤音效果|tremolo;
      a-pr-distortion|失真|distortion; a-pr-vinylCrackle|黑胶噪声|vinyl crackle; a-pr-tapeWow|磁带抖动|tape wow and flutter`),
    sub('a-pr-field', 'promptBuilder.audioSubcategory.soundField', 'a-pr-mono|单声道|mono; a-pr-stereo|立体声|stereo; a-pr-wide|宽声场|wide stereo field; a-pr-near|近场|close-miked; a-pr-far|远场|distant'),
  ],
};

export const tagCatalogue: Record<PromptDomain, readonly TagCategory[]> = {
  image: [purpose, composition, visualStyle, typography, lightPerspective],
  video: [videoVisualStyle, videoDirector, videoCameraMovement, videoAngleShot, videoTransition],
  audio: [audioGenre, audioInstrument, audioVocalRole, audioStructure, audioProduction],
};

export const domainLabelKeys: Record<PromptDomain, string> = {
  image: 'promptBuilder.domain.image',
  video: 'promptBuilder.domain.video',
  audio: 'promptBuilder.domain.audio',
};

/** Every tag of a category, in catalogue order, with the subcategory it sits in. */
export function categoryTags(category: TagCategory): { subcategoryId: string; tag: CatalogueTag }[] {
  if (category.tags) return category.tags.map((tag) => ({ subcategoryId: category.id, tag }));
  return (category.subcategories ?? []).flatMap((s) => s.tags.map((tag) => ({ subcategoryId: s.id, tag })));
}
