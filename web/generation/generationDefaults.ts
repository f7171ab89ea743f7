// Stand-in for the model catalogue's defaults that new generation nodes start with.
export const defaultImageModelId = 'quorin/nano-banana-2';
export const defaultMusicModelId = 'quorin/suno-v4.5';
export const defaultSpeechModelId = 'quorin/gemini-3.1-flash-tts-preview';
