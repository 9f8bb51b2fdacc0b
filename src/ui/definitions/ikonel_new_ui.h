/* Builder definition of the New window. */
#ifndef IKONEL_UI_IKONEL_NEW_UI_H
#define IKONEL_UI_IKONEL_NEW_UI_H

/* Describes a small fixed-size window that offers two exclusive choices, each a radio button with
   an explanation below it, and ends in Cancel and OK. Choice and confirmation are separate: the
   radio buttons only hold the state, which is read when OK is clicked. No signal is declared for
   either button, so code has to connect both clicked signals itself. The top level is a plain
   GtkWindow with a dialog type hint, which affects how the window manager treats it but gives no
   response ids and no use with gtk_dialog_run. */
inline constexpr const char ikonel_new_ui[] = R"UI(<?xml version="1.0"?>
<interface>
  <requires lib="gtk+" version="2.16"/>
  <object class="GtkWindow" id="window1">
    <property name="title" translatable="yes">New</property>
    <property name="resizable">False</property>
    <property name="type_hint">dialog</property>
    <child>
      <object class="GtkVBox" id="vbox1">
        <property name="visible">True</property>
        <property name="border_width">8</property>
        <property name="spacing">2</property>
        <property name="orientation">vertical</property>
        <child>
          <object class="GtkRadioButton" id="radiobutton1">
            <property name="label" translatable="yes">Method One</property>
            <property name="visible">True</property>
            <property name="can_focus">True</property>
            <property name="receives_default">False</property>
            <property name="draw_indicator">True</property>
            <property name="active">True</property>
          </object>
          <packing>
            <property name="position">0</property>
          </packing>
        </child>
        <child>
          <object class="GtkLabel" id="methodonetext">
            <property name="visible">True</property>
            <property name="label" translatable="yes">Makes a new icon theme from the theme you open. Save writes the icons you replaced, in every size of the theme, as a new theme among your own icons or into a folder you choose; the theme you opened stays as it is.</property>
            <property name="wrap">True</property>
            <property name="width_chars">42</property>
            <property name="max_width_chars">42</property>
            <property name="xalign">0</property>
            <property name="xpad">22</property>
          </object>
          <packing>
            <property name="expand">False</property>
            <property name="padding">2</property>
            <property name="position">1</property>
          </packing>
        </child>
        <child>
          <object class="GtkRadioButton" id="radiobutton2">
            <property name="label" translatable="yes">Method Two</property>
            <property name="visible">True</property>
            <property name="can_focus">True</property>
            <property name="receives_default">False</property>
            <property name="draw_indicator">True</property>
            <property name="group">radiobutton1</property>
          </object>
          <packing>
            <property name="position">2</property>
          </packing>
        </child>
        <child>
          <object class="GtkLabel" id="methodtwotext">
            <property name="visible">True</property>
            <property name="label" translatable="yes">Changes the theme you open. Save overwrites the icons you replaced in every size folder of the theme that has them; for a theme you may not change, it writes them into a copy of your own that the desktop uses instead.</property>
            <property name="wrap">True</property>
            <property name="width_chars">42</property>
            <property name="max_width_chars">42</property>
            <property name="xalign">0</property>
            <property name="xpad">22</property>
          </object>
          <packing>
            <property name="expand">False</property>
            <property name="padding">2</property>
            <property name="position">3</property>
          </packing>
        </child>
        <child>
          <object class="GtkHSeparator" id="hseparator1">
            <property name="visible">True</property>
          </object>
          <packing>
            <property name="expand">False</property>
            <property name="padding">3</property>
            <property name="position">4</property>
          </packing>
        </child>
        <child>
          <object class="GtkHButtonBox" id="hbuttonbox1">
            <property name="visible">True</property>
            <property name="layout_style">end</property>
            <property name="spacing">6</property>
            <child>
              <object class="GtkButton" id="cancelbutton">
                <property name="label">gtk-cancel</property>
                <property name="visible">True</property>
                <property name="can_focus">True</property>
                <property name="receives_default">True</property>
                <property name="use_stock">True</property>
              </object>
              <packing>
                <property name="expand">False</property>
                <property name="fill">False</property>
                <property name="position">0</property>
              </packing>
            </child>
            <child>
              <object class="GtkButton" id="button1">
                <property name="label">gtk-ok</property>
                <property name="visible">True</property>
                <property name="can_focus">True</property>
                <property name="can_default">True</property>
                <property name="has_default">True</property>
                <property name="receives_default">True</property>
                <property name="use_stock">True</property>
              </object>
              <packing>
                <property name="expand">False</property>
                <property name="fill">False</property>
                <property name="position">1</property>
              </packing>
            </child>
          </object>
          <packing>
            <property name="expand">False</property>
            <property name="padding">3</property>
            <property name="position">5</property>
          </packing>
        </child>
      </object>
    </child>
  </object>
</interface>
)UI";

#endif
